#pragma once

#include "cards/PatientListHook.h"
#include "platform/dbf/Table.h"
#include "register/PatientFilters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace talvis::cards::test {

using dbf::Table;

// The working list, built from a read-only cursor on the register through a
// filter, in the order of the file, as the register builds it.
class ListOverFile final : public PatientListHook {
public:
    ListOverFile(Table &reader, Table &people, Table &measurements)
        : reader_(reader), people_(people), measurements_(measurements)
    {
    }

    QString filter;
    QList<qint64> rows;
    int current = 0;
    QStringList statuses;
    int summaries = 0;
    int rebuilds = 0;

    void rebuild()
    {
        rows.clear();
        EXPECT_TRUE(reader_.setFilter(filter).ok());
        for (bool more = reader_.first(); more; more = reader_.next())
            rows.append(reader_.integer(QStringLiteral("IDX")).value_or(0));
        current = 0;
    }
    void selectRow(qint64 idx) { current = int(rows.indexOf(idx)); }

    std::optional<qint64> currentIdx() const override
    {
        if (rows.isEmpty())
            return std::nullopt;
        return rows.at(current);
    }
    void selectCurrentPatient() override
    {
        const QString f = currentIdx() ? filters::patientFilter(*currentIdx()) : QStringLiteral("(IDX=0)");
        EXPECT_TRUE(people_.setFilter(f).ok());
        people_.first();
        EXPECT_TRUE(measurements_.setFilter(f).ok());
    }
    Status narrowMeasurementsTo(qint64 idx) override
    {
        const QString f = filters::patientFilter(idx);
        return measurements_.filter() == f ? Status::success() : measurements_.setFilter(f);
    }
    bool rebuildAndSelect(qint64 idx) override
    {
        ++rebuilds;
        rebuild();
        if (!rows.contains(idx))
            return false;
        selectRow(idx);
        return true;
    }
    void removeCurrentRow() override
    {
        rows.removeAt(current);
        current = std::min(current, int(rows.size()) - 1);
        current = std::max(current, 0);
    }
    void showStatus(const QString &text) override { statuses.append(text); }
    void refreshSummary() override { ++summaries; }

private:
    Table &reader_;
    Table &people_;
    Table &measurements_;
};

// The records of a level-7 table with its memo file as an independent reader
// in another process sees them, deleted ones included.
inline QJsonArray readLevel7Table(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TALVIS_SOURCE_DIR "/tests/cards/read_level7.py"), path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The same records as the program's companion tool dumps them (a separate
// process reading through the table layer), deleted ones included.
inline QJsonArray dumpWithTool(const QString &path)
{
    QProcess tool;
    tool.start(QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"),
               {QStringLiteral("dump"), path, QStringLiteral("--deleted")});
    EXPECT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QJsonArray rows;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            rows.append(QJsonDocument::fromJson(line).object());
    }
    return rows;
}

// Both readers agree on every field of every record; a memo the independent
// reader finds absent is the tool's empty text.
inline void expectReadersAgree(const QString &path)
{
    const QJsonArray independent = readLevel7Table(path);
    const QJsonArray tool = dumpWithTool(path);
    ASSERT_EQ(independent.size(), tool.size());
    for (int i = 0; i < independent.size(); ++i) {
        QJsonObject a = independent[i].toObject();
        const QJsonObject b = tool[i].toObject();
        if (a.value(QStringLiteral("INFO")).isNull())
            a[QStringLiteral("INFO")] = QString();
        EXPECT_EQ(a, b) << "record " << i + 1 << ": " << QJsonDocument(a).toJson().toStdString() << " / "
                        << QJsonDocument(b).toJson().toStdString();
    }
}

} // namespace talvis::cards::test
