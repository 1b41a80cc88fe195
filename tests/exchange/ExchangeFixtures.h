#pragma once

#include "platform/Cp1251.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvis::test {

// Writes text as Windows-1251 bytes, exactly as given (line ends included).
inline void writeCp1251(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(cp1251::encode(text));
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program folder with a data folder holding a fresh register table.
struct RegisterFolder {
    QTemporaryDir root;
    std::unique_ptr<dbf::Table> people;

    RegisterFolder() { reopen(); }

    QString programDir() const { return root.path(); }
    QString dataDir() const { return root.filePath(QStringLiteral("Data")); }
    QString file(const QString &name) const { return root.filePath(name); }

    void reopen(dbf::Table::Access access = dbf::Table::Access::ReadWrite)
    {
        people.reset();
        QDir().mkpath(dataDir());
        auto opened = dbf::Table::open(dataDir(), tables::peopleDef(), access);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        people = std::move(opened.value());
    }

    // Appends a patient row with the given IDX and name (birthday 01.09.2015, male).
    void addPatient(qint64 idx, const QString &fio)
    {
        ASSERT_TRUE(people->append().ok());
        ASSERT_TRUE(people->setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(people->setText(QStringLiteral("FIO"), fio).ok());
        ASSERT_TRUE(people->setText(QStringLiteral("SEX"), QStringLiteral("м")).ok());
        ASSERT_TRUE(people->setDate(QStringLiteral("BIRTHDAY"), QDate(2015, 9, 1)).ok());
        ASSERT_TRUE(people->post().ok());
    }

    // Every live record in physical order: field -> value as the cursor reads it.
    QList<QStringList> rows(const QStringList &fields)
    {
        QList<QStringList> out;
        (void)people->setIndexTag(QString());
        people->setFiltered(false);
        for (bool found = people->first(); found; found = people->next()) {
            QStringList row;
            for (const QString &field : fields)
                row << people->displayText(field);
            out << row;
        }
        return out;
    }
};

} // namespace talvis::test
