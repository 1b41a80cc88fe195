#include "exchange/import/CsvSplitter.h"

#include <gtest/gtest.h>

using talvis::exchange::countQuotes;
using talvis::exchange::joinFieldsForDisplay;
using talvis::exchange::splitCsvRecord;

namespace {

struct SplitCase {
    const char *name;
    QString record;
    QStringList fields;
};

TEST(ImportSplitter, SplitsRecordsIntoFields)
{
    const QList<SplitCase> cases = {
        {"empty record has no fields", "", {}},
        {"single field", "Иванов", {"Иванов"}},
        {"plain fields", "a;b;c", {"a", "b", "c"}},
        {"spaces are kept", " a ; b", {" a ", " b"}},
        {"trailing separator adds one empty field", "a;b;", {"a", "b", ""}},
        {"lone separator gives two empty fields", ";", {"", ""}},
        {"double separator gives an empty field", "a;;b", {"a", "", "b"}},
        {"quoted field holding a separator", "\"Иванов; Пётр\";1", {"Иванов; Пётр", "1"}},
        {"doubled quotes inside a quoted field", "\"a\"\"b\"\"\";c", {"a\"b\"", "c"}},
        {"quoted empty field", "\"\";x", {"", "x"}},
        {"quoted field with line break", "\"две\r\nстроки\";2", {"две\r\nстроки", "2"}},
        {"text after the closing quote is a field of its own", "\"ab\"cd;e", {"ab", "cd", "e"}},
        {"quote inside an unquoted field is plain text", "a\"b;c", {"a\"b", "c"}},
        {"quoted field at the end", "1;\"x\"", {"1", "x"}},
        {"quoted field then trailing separator", "\"x\";", {"x", ""}},
        {"unterminated quote runs to the end", "\"abc;d", {"abc;d"}},
    };
    for (const SplitCase &c : cases) {
        EXPECT_EQ(splitCsvRecord(c.record), c.fields) << c.name;
    }
}

TEST(ImportSplitter, CountsQuotes)
{
    EXPECT_EQ(countQuotes(u"\"a\";\"b"), 3);
    EXPECT_EQ(countQuotes(u"plain"), 0);
}

struct JoinCase {
    const char *name;
    QStringList fields;
    QString shown;
};

TEST(ImportSplitter, JoinsFieldsForMessages)
{
    const QList<JoinCase> cases = {
        {"no fields", {}, ""},
        {"single empty field", {""}, "\"\""},
        {"plain fields", {"a", "", "b"}, "a;;b"},
        {"field with separator is quoted", {"a;b", "c"}, "\"a;b\";c"},
        {"field with quote is quoted and doubled", {"a\"b"}, "\"a\"\"b\""},
    };
    for (const JoinCase &c : cases) {
        EXPECT_EQ(joinFieldsForDisplay(c.fields), c.shown) << c.name;
    }
}

} // namespace
