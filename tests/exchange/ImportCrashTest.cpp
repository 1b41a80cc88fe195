// A pupil-list import killed outright (SIGKILL) at random moments: after
// every kill the register opens, counts exactly the rows written whole, in
// the order of the list, shows no half-written row, keeps the memos stored
// before, and its index agrees with the rows.
//
// The import runs in a child process: this test program started again with
// only ImportCrash.ImportRunByTheKillTest selected and the folder in the
// environment.
#include "ExchangeFixtures.h"

#include "exchange/import/PupilImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

using namespace talvis;
using namespace talvis::test;

namespace {

const char kChildFolder[] = "TALVIS_IMPORT_CHILD_FOLDER";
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

// Starts the child import; returns once it has opened the register.
bool startImport(QProcess &child, const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFolder, folder);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ImportCrash.ImportRunByTheKillTest")});
    if (!child.waitForStarted(10000))
        return false;
    while (!child.readAllStandardOutput().contains("ready"))
        if (!child.waitForReadyRead(20000))
            return false;
    return true;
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

// The child's part: imports the list into the folder's register.
TEST(ImportCrash, ImportRunByTheKillTest)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run only by ImportCrash.KilledImportsLeaveWholeRows";
    auto people = dbf::Table::open(folder + "/Data", tables::peopleDef());
    ASSERT_TRUE(people.ok()) << people.message().toStdString();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    auto outcome = exchange::importPupilList(*people.value(), folder + "/list.csv", folder + "/IMPORT.PTN",
                                   QDateTime(QDate(2025, 9, 1), QTime(9, 0)));
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->failure.has_value());
    EXPECT_EQ(outcome->imported, kListRows);
}

TEST(ImportCrash, KilledImportsLeaveWholeRows)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("Data");
    QDir().mkpath(data);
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
    writeCp1251(dir.filePath("IMPORT.PTN"), QStringLiteral("FIO;SEX;BIRTHDAY;ADDRESS\r\n"
                                                           "(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\r\n"
                                                           "(\\d{4})-(\\d{1,2})-(\\d{1,2})\r\n\r\n"));
    Snapshot before;
    before.take(data);

    // One whole run measures how long the import takes.
    QElapsedTimer clock;
    {
        QProcess child;
        ASSERT_TRUE(startImport(child, dir.path()));
        clock.start();
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    }
    const qint64 wholeRun = qMax<qint64>(clock.elapsed(), 20);
    EXPECT_EQ(checkRegister(data, "whole run"), kListRows);

    QRandomGenerator random(20251216);
    int partial = 0;
    for (int run = 1; run <= 30; ++run) {
        before.restore(data);
        QProcess child;
        ASSERT_TRUE(startImport(child, dir.path())) << "run " << run;
        QThread::msleep(random.bounded(quint32(wholeRun)));
        child.kill();
        child.waitForFinished(10000);
        const int imported = checkRegister(data, "run " + std::to_string(run));
        if (imported > 0 && imported < kListRows)
            ++partial;
        if (HasFailure())
            return;
    }
    // Most kills must have landed inside the import for the runs to mean anything.
    EXPECT_GE(partial, 10);
}
