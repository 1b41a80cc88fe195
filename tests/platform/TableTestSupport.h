#pragma once

#include "platform/dbf/Table.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// Small definitions and file helpers shared by the table tests.
namespace talvis::dbf::testing {

// A level-7 table with every field kind the register uses, memo included.
inline TableDef peopleLikeDef()
{
    return {"people.dbf",
            TableLevel::DBase7,
            {
                {"IDX", FieldType::Integer, 4, 0},
                {"FIO", FieldType::Character, 20, 0},
                {"BORN", FieldType::Date, 8, 0},
                {"PASS", FieldType::Character, 4, 0},
                {"INFO", FieldType::Memo, 10, 0},
            },
            {
                {"I", "IDX", false, false},
                {"F", "FIO", false, false},
                {"P", "PASS", true, false},
            }};
}

// A FoxPro-flavoured table like the measurement records.
inline TableDef measureLikeDef()
{
    return {"measure.dbf",
            TableLevel::FoxPro,
            {
                {"IDX", FieldType::Numeric, 9, 0},
                {"DATE", FieldType::Date, 8, 0},
                {"FOLD", FieldType::Numeric, 4, 0},
                {"RES", FieldType::Character, 12, 0},
                {"OK", FieldType::Logical, 1, 0},
                {"PROZ", FieldType::Numeric, 18, 8},
            },
            {{"I", "IDX", false, false}}};
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Runs a helper program; returns its standard output (UTF-8) and fails the
// test when it exits with an error.
inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Appends one record through the cursor with the given field texts.
inline void appendRecord(Table &t, const QList<QPair<QString, QString>> &texts, std::optional<qint64> idx = {})
{
    ASSERT_TRUE(t.append().ok());
    if (idx) {
        ASSERT_TRUE(t.setInteger("IDX", *idx).ok());
    }
    for (const auto &[field, value] : texts) {
        ASSERT_TRUE(t.setText(field, value).ok()) << field.toStdString();
    }
    const Status posted = t.post();
    ASSERT_TRUE(posted.ok()) << posted.message().toStdString();
}

} // namespace talvis::dbf::testing
