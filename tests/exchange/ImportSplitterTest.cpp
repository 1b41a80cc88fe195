/*
 * Checks the three CSV helpers as tables of cases: splitting a record into fields, counting
 * quotes, and joining fields again for a message. Splitting is tried in two ways, into a new list
 * and into one list reused from record to record. Both must give the same fields, whatever the
 * reused list held before.
 */
#include "exchange/import/CsvSplitter.h"

#include <gtest/gtest.h>

using talvis::exchange::countQuotes;
using talvis::exchange::joinFieldsForDisplay;
using talvis::exchange::splitCsvRecord;
using talvis::exchange::splitCsvRecordInto;

namespace {

struct SplitCase {
    const char *name;
    QString record;
    QStringList fields;
};

TEST(ImportSplitter, SplitsRecordsIntoFields)
{
    // A separator always has a field on both sides, so "a;b;" gives three fields, yet an empty
    // record gives none. A quote is special only at the start of a field, and a field ends at its
    // closing quote even without a separator: "ab"cd;e gives ab, cd and e.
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
    // Split one after another into the same list, as an import does: what
    // the record before left there (longer or shorter fields, more or fewer
    // of them, texts still shared with a copy) never shows through.
    for (const bool keepCopies : {false, true}) {
        // Starts with more fields than most records have, one of them long, so leftovers would
        // show.
        QStringList reused = {"старое длинное поле", "x", "y", "z", "w"};
        QStringList copy;
        for (qsizetype round = 0; round < 2; ++round)
            for (qsizetype k = 0; k < cases.size(); ++k) {
                // The second round runs backwards, so each record follows a different neighbour
                // than in the first.
                const SplitCase &c = cases.at(round == 0 ? k : cases.size() - 1 - k);
                splitCsvRecordInto(c.record, reused);
                EXPECT_EQ(reused, c.fields) << c.name << (keepCopies ? ", copies kept" : "");
                if (keepCopies)
                    copy = reused;
            }
        if (keepCopies) {
            // The backward round ends with the first case, so the last copy taken must be its
            // empty list.
            EXPECT_EQ(copy, cases.front().fields);
        }
    }
}

TEST(ImportSplitter, CountsQuotes)
{
    // Each quote character counts by itself, doubled or not.
    EXPECT_EQ(countQuotes(u"\"a\";\"b"), 3);
    EXPECT_EQ(countQuotes(u"plain"), 0);
    EXPECT_EQ(countQuotes(u""), 0);
    EXPECT_EQ(countQuotes(u"\""), 1);
    EXPECT_EQ(countQuotes(u"\"\"\"\""), 4);
    EXPECT_EQ(countQuotes(u"ул. \"Мира\", 5;\""), 3);
}

struct JoinCase {
    const char *name;
    QStringList fields;
    QString shown;
};

TEST(ImportSplitter, JoinsFieldsForMessages)
{
    // A single empty field is shown as a pair of quotes, since otherwise it would look the same as
    // no fields.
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
