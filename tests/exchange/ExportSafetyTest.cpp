// The export can destroy nothing: the CSV takes its name only when complete
// (a kill -9 of the real talvis-tool leaves the previous file whole), a
// target that is one of the data folder's table files is refused however it
// is spelt, a device or pipe stays what it is, and dates read back under
// every system locale.
#include "ExchangeFixtures.h"

#include "exchange/export/ExportTableToCsv.h"
#include "shell/AppPaths.h"
#include "talvis-tool/ExportToolCommand.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::exchange;
using namespace talvis::tool;
using talvis::test::readBytes;
using talvis::test::RegisterFolder;
using talvis::test::writeCp1251;

namespace {

QString toolPath() { return QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"); }

// The number is padded to six digits, so pupil(1) ends in 000001 and pupil(60001) in 060001. With
// equal lengths no name is the start of another, and a search for one cannot hit a different
// pupil.
QString pupil(int i) { return QStringLiteral("Ученица Анна Петровна %1").arg(i, 6, 10, QChar(u'0')); }

// Adds patients IDX first..last to the register in folder (created when missing).
void addPatients(const QString &folder, int first, int last)
{
    QDir().mkpath(folder);
    auto opened = dbf::Table::open(folder, tables::peopleDef());
    ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    dbf::Table &t = *opened.value();
    // All rows go in as one batch, which endBatch() below closes and whose result is checked
    // there. The table itself is released when opened goes out of scope, before a caller starts
    // the tool on the folder.
    t.beginBatch();
    for (int i = first; i <= last; ++i) {
        ASSERT_TRUE(t.append().ok());
        ASSERT_TRUE(t.setInteger("IDX", i).ok());
        ASSERT_TRUE(t.setText("FIO", pupil(i)).ok());
        ASSERT_TRUE(t.setText("SEX", QStringLiteral("ж")).ok());
        // Birthdays repeat every 3000 records: record 1 gets 02.01.2010, record 3000 gets
        // 01.01.2010.
        ASSERT_TRUE(t.setDate("BIRTHDAY", QDate(2010, 1, 1).addDays(i % 3000)).ok());
        ASSERT_TRUE(t.setText("ADDRESS", QStringLiteral("г. Орёл, ул. Садовая, дом %1").arg(i)).ok());
        ASSERT_TRUE(t.post().ok());
    }
    ASSERT_TRUE(t.endBatch().ok());
}

// A program folder for the real tool: no system settings, so the defaults
// apply (tables in program/Data, export to program/Exported/People.csv).
struct ProgramFolder {
    QTemporaryDir root;

    // The folder stays empty and XDG_CONFIG_DIRS points at it, so system-wide settings of the
    // machine running the test are not picked up.
    ProgramFolder() { QDir().mkpath(root.filePath("xdg")); }
    QString program() const { return root.filePath("program"); }
    QString data() const { return root.filePath("program/Data"); }
    QString exported() const { return root.filePath("program/Exported"); }

    QProcessEnvironment environment(const QString &locale = QStringLiteral("ru_RU.UTF-8")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TALVIS_PROGRAM_DIR", program());
        env.insert("XDG_CONFIG_DIRS", root.filePath("xdg"));
        env.insert("LANG", locale);
        // LC_ALL overrides LANG and each single LC_ variable inherited from the caller, so this
        // one decides.
        env.insert("LC_ALL", locale);
        return env;
    }

    void start(QProcess &process, const QStringList &arguments, const QString &locale = "ru_RU.UTF-8") const
    {
        process.setProcessEnvironment(environment(locale));
        // The parent of the program folder, so relative paths do not reach the tables by accident;
        // the tool has to go by TALVIS_PROGRAM_DIR.
        process.setWorkingDirectory(root.path());
        process.start(toolPath(), arguments);
    }

    // Runs the tool to its end: exit code and error output.
    std::pair<int, QString> run(const QStringList &arguments, const QString &locale = "ru_RU.UTF-8") const
    {
        QProcess process;
        start(process, arguments, locale);
        EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
        // A crash or a kill gives -1, which a check for a given exit code cannot take for success.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardError())};
    }
};

// True once the process holds a file open in folder (the export's temporary file).
bool writesInto(qint64 pid, const QString &folder)
{
    // Linux lists a process's open files here as links to their full paths. The paths are resolved
    // ones, so folder must be canonical.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fds + '/' + fd);
        // The added slash keeps a sibling such as Exported2 from matching.
        if (target.startsWith(folder + '/'))
            return true;
    }
    // Also the answer for a process that has already gone, as its fd folder then lists nothing.
    return false;
}

TEST(ExportSafety, KillNineDuringAnExportLeavesThePreviousFileWhole)
{
    ProgramFolder folder;
    addPatients(folder.data(), 1, 60000);
    auto [code, err] = folder.run({"export"});
    ASSERT_EQ(code, 0) << err.toStdString();
    const QString file = folder.exported() + "/People.csv";
    const QByteArray previous = readBytes(file);
    ASSERT_GT(previous.size(), 1000000);
    addPatients(folder.data(), 60001, 60001); // the next export differs
    const QString exported = QFileInfo(folder.exported()).canonicalFilePath();

    QList<QByteArray> afterKills;
    // Milliseconds between first seeing the file open and the kill, to hit the export at several
    // depths, twice right at its start.
    for (int delayMs : {0, 0, 2, 5, 10, 20, 40, 80}) {
        QProcess tool;
        folder.start(tool, {"export"});
        ASSERT_TRUE(tool.waitForStarted(10000));
        const qint64 pid = tool.processId();
        bool caught = false;
        QElapsedTimer waited;
        waited.start();
        // Polls every 200 microseconds until the tool has a file open in the folder, has ended, or
        // two minutes are over.
        while (!(caught = writesInto(pid, exported)) && !tool.waitForFinished(0) && waited.elapsed() < 120000)
            QThread::usleep(200);
        if (!caught) {
            // The result is not checked, as waitForFinished() returns false for a process that has
            // already ended. A run that was missed is kept in the list too: its file must also be
            // whole.
            tool.waitForFinished(60000);
            afterKills << readBytes(file);
            continue;
        }
        if (delayMs > 0)
            QThread::msleep(delayMs);
        ::kill(pid_t(pid), SIGKILL);
        // The killed process must be gone before the file is read and the next export starts.
        ASSERT_TRUE(tool.waitForFinished(60000));
        afterKills << readBytes(file);
    }

    // A later export that runs to its end replaces the file and leaves
    // nothing else behind in the folder.
    std::tie(code, err) = folder.run({"export"});
    ASSERT_EQ(code, 0) << err.toStdString();
    const QByteArray complete = readBytes(file);
    EXPECT_TRUE(complete.contains(cp1251::encode(pupil(60001))));
    // Hidden and system entries are listed as well, so a temporary file left by one of the killed
    // runs would fail here.
    EXPECT_EQ(QDir(folder.exported()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"People.csv"});

    int whole = 0;
    for (int i = 0; i < afterKills.size(); ++i) {
        const QByteArray &bytes = afterKills.at(i);
        // Both contents are allowed, since a run may have finished before it was caught or killed.
        // They differ by the record added after the first export, which is what tells them apart.
        EXPECT_TRUE(bytes == previous || bytes == complete)
            << "kill " << i << " left a file of " << bytes.size() << " bytes, neither export whole";
        whole += bytes == previous;
    }
    // If every run had finished in time, the loop would have proved nothing about a kill during
    // writing.
    EXPECT_GT(whole, 0) << "no kill landed while the export was writing";
}

TEST(ExportSafety, TargetsThatAreTheDataFolderTablesAreRefusedAndTheTablesUntouched)
{
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString data = program + "/Data";
    addPatients(data, 1, 3);
    {
        // Opening creates the table; the inner scope closes it again before the files are read for
        // the snapshot.
        auto caliper = dbf::Table::open(data, tables::caliperDef());
        ASSERT_TRUE(caliper.ok()) << caliper.message().toStdString();
    }
    QMap<QString, QByteArray> before;
    for (const QString &name : QDir(data).entryList(QDir::Files))
        before[name] = readBytes(data + '/' + name);
    ASSERT_TRUE(before.contains("patients.dbf"));
    ASSERT_TRUE(before.contains("caliper.dbf"));
    ASSERT_TRUE(QFile::link(data + "/patients.dbf", root.filePath("link.csv")));
    ASSERT_TRUE(QFile::link(data, root.filePath("data-link")));

    AppPaths paths;
    paths.programDir = program;
    paths.workingDir = root.path();
    const QString savedCurrent = QDir::currentPath();
    // The target "./Data/./patients.dbf" names the register only from the program folder, so the
    // test moves there for the loop and back after it.
    ASSERT_TRUE(QDir::setCurrent(program));
    // Different spellings of the table files. Some, such as the upper-case paths on a
    // case-sensitive file system, do not exist, so a check that looks only at existing files would
    // let them through.
    const struct {
        const char *name;
        QString target;
    } cases[] = {
        {"the register", data + "/patients.dbf"},
        {"its memo", data + "/patients.dbt"},
        {"its index", data + "/patients.mdx"},
        {"the measurements", data + "/caliper.dbf"},
        {"an index not written yet", data + "/caliper.mdx"},
        {"relative with ./", "./Data/./patients.dbf"},
        {"through ..", data + "/../Data/patients.dbf"},
        {"a link to the register", root.filePath("link.csv")},
        {"through a linked folder", root.filePath("data-link/patients.dbf")},
        {"the folder in another case", program + "/DATA/patients.dbf"},
        {"the name in another case", data + "/PATIENTS.DBF"},
    };
    for (const auto &c : cases) {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        EXPECT_EQ(runExportCommand({c.target}, paths, outStream, errStream), 1) << c.name;
        // QTextStream buffers, so err is sure to hold the message only after the flush.
        errStream.flush();
        EXPECT_TRUE(err.startsWith(QStringLiteral("Экспорт в файл %1 отменён").arg(QDir::toNativeSeparators(c.target))))
            << c.name << ": " << err.toStdString();
    }
    QDir::setCurrent(savedCurrent);

    // The real tool, as a user would type it.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TALVIS_PROGRAM_DIR", program);
    env.insert("XDG_CONFIG_DIRS", root.filePath("xdg"));
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(program);
    tool.start(toolPath(), {"export", "Data/patients.dbf"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains("отменён"));

    QStringList after = QDir(data).entryList(QDir::Files);
    after.removeAll("Talvis.lock"); // another writer's lock, if the tool leaves one
    // QMap gives its keys sorted and entryList() sorts by name, so the two lists can be compared
    // directly; an extra file fails here as much as a lost one.
    EXPECT_EQ(after, before.keys());
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(readBytes(data + '/' + it.key()), it.value()) << it.key().toStdString();
    // A refusal must come before the target's folder is made.
    EXPECT_FALSE(QFileInfo::exists(program + "/DATA"));

    // A CSV beside the tables, or named like one elsewhere, is still written.
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // Neither the place nor the name alone is a reason to refuse: the first target lies in Data
    // under another name, the second has a table's name outside Data.
    EXPECT_EQ(runExportCommand({data + "/patients.csv"}, paths, outStream, errStream), 0) << err.toStdString();
    EXPECT_EQ(runExportCommand({root.filePath("patients.dbf")}, paths, outStream, errStream), 0) << err.toStdString();
}

TEST(ExportSafety, APipeTargetIsWrittenAndStaysAPipe)
{
    RegisterFolder folder;
    folder.addPatient(1, "Абрамов Иван");
    const QString fifo = folder.file("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    reader.setStandardOutputFile(folder.file("read.csv"));
    // The reader goes first, because opening a pipe for writing normally waits until someone has
    // it open for reading.
    reader.start("cat", {fifo});
    ASSERT_TRUE(reader.waitForStarted(10000));
    const Result<CsvWriteOutcome> written = writeTableToCsv(*folder.people, fifo);
    ASSERT_TRUE(written.ok()) << written.message().toStdString();
    EXPECT_FALSE(written->errorType.has_value()) << written->errorMessage.toStdString();
    // cat ends only when the writing end is closed, so this also shows that the export let go of
    // the pipe.
    ASSERT_TRUE(reader.waitForFinished(30000));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "renamed over: the pipe became a plain file";
    const QByteArray csv = readBytes(folder.file("read.csv"));
    EXPECT_EQ(csv.count("\r\n"), 2);
    EXPECT_TRUE(csv.contains(cp1251::encode(u"\"1\";\"Абрамов Иван\";\"м\";\"01.09.2015\";")));
}

TEST(ExportSafety, ExportedDatesReadBackUnderEveryLocale)
{
    QProcess list;
    list.start("locale", {"-a"});
    ASSERT_TRUE(list.waitForFinished(10000));
    const QString available = QString::fromUtf8(list.readAllStandardOutput()).toLower();
    const QByteArray ptn = readBytes(QStringLiteral(TALVIS_SOURCE_DIR "/assets/Defaults/IMPORT.PTN"));
    QStringList shipped = cp1251::splitLines(cp1251::decode(ptn));
    ASSERT_GE(shipped.size(), 4);
    // The shipped pattern's date rules, with the columns of the exported file.
    shipped[0] = "IDX;FIO;SEX;BIRTHDAY;ADDRESS;INSURANCE;MINSURANCE;BIRTHCERT;RUPASSPORT;RUPASSUED;RUPASSUEDD;INFO;"
                 "LASTLOG";

    // With day and month swapped, 01.02.2010 would come back as 2 January and 05.11.2014 as 11
    // May, while 31.12.1999 would be no date at all.
    const QList<QDate> birthdays = {QDate(2010, 2, 1), QDate(1999, 12, 31), QDate(2014, 11, 5)};
    for (const QString locale : {"C", "en_US.UTF-8", "ru_RU.UTF-8"}) {
        if (locale != "C") {
            // locale -a usually prints en_US.utf8, so en_US.UTF-8 is brought to en_us.utf8 before
            // the search in the lower-cased list. C needs no check, being present everywhere.
            ASSERT_TRUE(available.contains(locale.toLower().replace("utf-8", "utf8")))
                << locale.toStdString() << " is not generated: run tools/deps.sh";
        }
        ProgramFolder source;
        {
            QDir().mkpath(source.data());
            auto opened = dbf::Table::open(source.data(), tables::peopleDef());
            ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
            for (int i = 0; i < birthdays.size(); ++i) {
                ASSERT_TRUE(opened.value()->append().ok());
                ASSERT_TRUE(opened.value()->setInteger("IDX", i + 1).ok());
                ASSERT_TRUE(opened.value()->setText("FIO", pupil(i + 1)).ok());
                ASSERT_TRUE(opened.value()->setText("SEX", "ж").ok());
                ASSERT_TRUE(opened.value()->setDate("BIRTHDAY", birthdays.at(i)).ok());
                ASSERT_TRUE(opened.value()->post().ok());
            }
        }
        auto [code, err] = source.run({"export"}, locale);
        ASSERT_EQ(code, 0) << locale.toStdString() << ": " << err.toStdString();
        const QString csv = source.exported() + "/People.csv";
        EXPECT_TRUE(readBytes(csv).contains("\"01.02.2010\";")) << locale.toStdString();

        ProgramFolder target;
        QDir().mkpath(target.data());
        writeCp1251(target.program() + "/Defaults/IMPORT.PTN", shipped.join("\r\n") + "\r\n");
        std::tie(code, err) = target.run({"import", csv}, locale);
        ASSERT_EQ(code, 0) << locale.toStdString() << ": " << err.toStdString();
        auto opened = dbf::Table::open(target.data(), tables::peopleDef(), dbf::Table::Access::ReadOnly);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        QStringList read, expected;
        for (bool more = opened.value()->first(); more; more = opened.value()->next())
            read << opened.value()->date("BIRTHDAY").toString(Qt::ISODate);
        for (const QDate &birthday : birthdays)
            expected << birthday.toString(Qt::ISODate);
        // Equal lists also mean that the heading line of the CSV added no record.
        EXPECT_EQ(read, expected) << locale.toStdString();
    }
}

} // namespace
