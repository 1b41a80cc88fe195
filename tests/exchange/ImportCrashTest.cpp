// "talvis-tool import" killed outright (SIGKILL) at random moments: after
// every kill the register opens, counts exactly the rows written whole, in
// the order of the list, shows no half-written row, keeps the memos stored
// before, and its index agrees with the rows.
#include "ExchangeFixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

using namespace talvis;
using namespace talvis::test;

namespace {

// Long enough for several append blocks, so that most kills during the
// appends land between two blocks and leave part of the list imported.
const int kListRows = 4000;
const int kStoredBefore = 5;
const char *const kFiles[] = {"patients.dbf", "patients.dbt", "patients.mdx"};

QString pupil(int i) { return QStringLiteral("Ученик Пётр %1").arg(i, 5, 10, QChar(u'0')); }
QString address(int i) { return QStringLiteral("ул. Садовая, дом %1, кв. %2").arg(i).arg(i * 7 % 300); }
QString memo(int i) { return QStringLiteral("Примечание %1: ").arg(i) + QString(700 * i, u'ё'); }

struct Snapshot {
    QMap<QString, QByteArray> files;
    void take(const QString &data)
    {
        for (const char *name : kFiles)
            files[name] = readBytes(data + '/' + name);
    }
    void restore(const QString &data) const
    {
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile f(data + '/' + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(it.value()), it.value().size());
        }
    }
};

QString toolPath() { return QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"); }

// Starts the import of list.csv into the program folder's register.
bool startImport(QProcess &tool, const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TALVIS_PROGRAM_DIR", root + "/program");
    env.insert("XDG_CONFIG_DIRS", root + "/xdg"); // no system settings: the defaults apply
    env.insert("LANG", "ru_RU.UTF-8");
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(root);
    tool.start(toolPath(), {QStringLiteral("import"), root + "/list.csv"});
    return tool.waitForStarted(10000);
}

// Waits until the tool has begun appending (the table file grew) or ended.
bool waitUntilWriting(QProcess &tool, const QString &table, qint64 sizeBefore)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        if (QFileInfo(table).size() > sizeBefore)
            return true;
        if (tool.state() == QProcess::NotRunning || tool.waitForFinished(1))
            return false;
    }
    return false;
}

// The register as the program would find it after the crash. Returns the
// number of imported rows.
int checkRegister(const QString &data, const std::string &label)
{
    int imported = -1;
    auto opened = dbf::Table::open(data, tables::peopleDef());
    EXPECT_TRUE(opened.ok()) << label << ": " << opened.message().toStdString();
    if (!opened.ok())
        return imported;
    dbf::Table &table = *opened.value();
    table.setFiltered(false);
    EXPECT_TRUE(table.setIndexTag(QString()).ok());
    const int count = table.exactCount();
    EXPECT_EQ(quint32(count), table.physicalCount()) << label << ": a deleted or unreadable row";
    int row = 0;
    for (bool found = table.first(); found; found = table.next()) {
        ++row;
        if (row <= kStoredBefore) {
            EXPECT_EQ(table.text("FIO"), QStringLiteral("Хранимый %1").arg(row)) << label;
            EXPECT_EQ(table.text("INFO"), memo(row)) << label << " row " << row;
            continue;
        }
        const int i = row - kStoredBefore;
        EXPECT_EQ(table.text("FIO"), pupil(i)) << label << " row " << row;
        EXPECT_EQ(table.text("ADDRESS"), address(i)) << label << " row " << row;
        EXPECT_EQ(table.text("SEX"), QStringLiteral("ж")) << label << " row " << row;
        EXPECT_EQ(table.date("BIRTHDAY"), QDate(2014, 5, 1 + i % 28)) << label << " row " << row;
        EXPECT_EQ(table.integer("IDX"), kStoredBefore + i) << label << " row " << row;
    }
    // Every tag lists every row.
    for (const dbf::TagDef &tag : tables::peopleDef().tags) {
        if (tag.unique)
            continue;
        EXPECT_TRUE(table.setIndexTag(tag.name).ok()) << label;
        EXPECT_EQ(table.exactCount(), count) << label << " tag " << tag.name.toStdString();
    }
    imported = count - kStoredBefore;
    EXPECT_GE(imported, 0) << label;
    return imported;
}

} // namespace

TEST(ImportCrash, KilledImportsLeaveWholeRows)
{
    if (!QFileInfo(toolPath()).isExecutable())
        GTEST_SKIP() << "talvis-tool is not built";
    QTemporaryDir dir;
    const QString data = dir.filePath("program/Data");
    QDir().mkpath(data);
    QDir().mkpath(dir.filePath("xdg"));
    {
        auto people = dbf::Table::open(data, tables::peopleDef());
        ASSERT_TRUE(people.ok()) << people.message().toStdString();
        dbf::Table &t = *people.value();
        for (int i = 1; i <= kStoredBefore; ++i) {
            ASSERT_TRUE(t.append().ok());
            ASSERT_TRUE(t.setInteger("IDX", i).ok());
            ASSERT_TRUE(t.setText("FIO", QStringLiteral("Хранимый %1").arg(i)).ok());
            ASSERT_TRUE(t.setText("SEX", QStringLiteral("м")).ok());
            ASSERT_TRUE(t.setDate("BIRTHDAY", QDate(2012, 1, i)).ok());
            ASSERT_TRUE(t.setText("INFO", memo(i)).ok());
            ASSERT_TRUE(t.post().ok());
        }
    }
    QString csv;
    for (int i = 1; i <= kListRows; ++i)
        csv += pupil(i) + QStringLiteral(";ж;%1.05.2014;\"%2\"\r\n").arg(1 + i % 28).arg(address(i));
    writeCp1251(dir.filePath("list.csv"), csv);
    writeCp1251(dir.filePath("program/Defaults/IMPORT.PTN"), QStringLiteral("FIO;SEX;BIRTHDAY;ADDRESS\r\n"
                                                                            "(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\r\n"
                                                                            "(\\d{4})-(\\d{1,2})-(\\d{1,2})\r\n\r\n"));
    Snapshot before;
    before.take(data);

    // One whole run measures how long the tool spends appending; the kills
    // then land at random moments of that phase, whatever the start-up costs
    // on a loaded machine.
    const QString table = data + "/patients.dbf";
    const qint64 tableBefore = QFileInfo(table).size();
    QElapsedTimer clock;
    {
        QProcess tool;
        ASSERT_TRUE(startImport(tool, dir.path()));
        ASSERT_TRUE(waitUntilWriting(tool, table, tableBefore));
        clock.start();
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    const qint64 writing = qMax<qint64>(clock.elapsed(), 20);
    EXPECT_EQ(checkRegister(data, "whole run"), kListRows);

    QRandomGenerator random(20251216);
    int partial = 0;
    for (int run = 1; run <= 80 && (run <= 24 || partial < 5); ++run) {
        before.restore(data);
        QProcess tool;
        ASSERT_TRUE(startImport(tool, dir.path())) << "run " << run;
        // A quarter of the kills come before the first row is appended.
        if (run % 4 != 0 && waitUntilWriting(tool, table, tableBefore))
            QThread::msleep(random.bounded(quint32(writing)));
        else
            QThread::msleep(random.bounded(5u));
        tool.kill();
        tool.waitForFinished(10000);
        const int imported = checkRegister(data, "run " + std::to_string(run));
        if (imported > 0 && imported < kListRows)
            ++partial;
        if (HasFailure())
            return;
    }
    // Enough kills must have landed inside the import for the runs to mean anything.
    EXPECT_GE(partial, 5);
}
