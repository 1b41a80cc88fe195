// One writer per data folder, shown with real processes: talvis-tool commands
// and the program side by side on one data folder.
#include "ExchangeFixtures.h"

#include "shell/DataFolderLock.h"
#include "support/AppHarness.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace talvis;
using talvis::test::writeCp1251;

namespace {

const QString kTool = QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool");
const QString kProgram = QStringLiteral(TALVIS_BINARY_DIR "/src/talvis");

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

ToolRun finish(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        EXPECT_TRUE(p.waitForFinished(180000)) << "still running";
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// "Ученик абвгд" and so on: a name of letters only, different for each i.
QString pupilName(int i, QChar mark)
{
    static const QString letters = QStringLiteral("абвгдежзиклмнопрстуф");
    QString name = QStringLiteral("Ученик ");
    for (int k = 0; k < 5; ++k, i /= 20)
        name += letters[i % 20];
    return name + u' ' + mark;
}

QByteArray pupilList(int count, QChar mark)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text +=
            pupilName(i, mark) + (i % 2 ? QStringLiteral(";м;01.02.2014\r\n") : QStringLiteral(";ж;2013-12-31\r\n"));
    return cp1251::encode(text);
}

// A program folder with its data folder, private temporary and settings
// folders, and a pattern of three fields, for the real programs to share.
class Room {
public:
    Room()
    {
        QDir(root.path()).mkpath(QStringLiteral("home/talvis/Data"));
        QDir(root.path()).mkpath(QStringLiteral("xdg"));
        QDir(root.path()).mkpath(QStringLiteral("tmp"));
        QDir(root.path()).mkpath(QStringLiteral("work"));
        writeCp1251(pattern(),
                    QStringLiteral("FIO;SEX;BIRTHDAY\r\n(\\d+)\\.(\\d+)\\.(\\d+)\r\n(\\d+)-(\\d+)-(\\d+)\r\n\r\n"));
    }

    QString path(const QString &name) const { return root.filePath(name); }
    QString data() const { return path(QStringLiteral("home/talvis/Data")); }
    QString pattern() const { return path(QStringLiteral("list.ptn")); }
    QString backup() const { return path(QStringLiteral("work/Backup")); }

    QString writeList(const QString &name, int count, QChar mark) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pupilList(count, mark));
        return file.fileName();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALVIS_PROGRAM_DIR"), path(QStringLiteral("home/talvis")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("xdg")));
        // The program's folder is the user's folder of the program; the
        // tool is pointed at the same one.
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // program started with the given umask (none: the test's own).
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments,
                                    const QString &umask = QString()) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setWorkingDirectory(path(QStringLiteral("work")));
        if (umask.isEmpty())
            p->start(program, arguments);
        else
            p->start(
                QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("umask %1; exec \"$0\" \"$@\"").arg(umask), program}
                    + arguments);
        EXPECT_TRUE(p->waitForStarted(30000));
        return p;
    }

    // The program, started from a link in its folder (a copy where links
    // cannot be made): its folders are then those of the tool.
    QString linkProgram() const
    {
        const QString linked = path(QStringLiteral("home/talvis/talvis"));
        if (!QFileInfo::exists(linked)
            && ::link(QFile::encodeName(kProgram).constData(), QFile::encodeName(linked).constData()) != 0) {
            EXPECT_TRUE(QFile::copy(kProgram, linked));
        }
        return linked;
    }
    std::unique_ptr<QProcess> startProgram(const QString &umask = QString()) const
    {
        return start(linkProgram(), {}, umask);
    }

    ToolRun tool(const QStringList &arguments, const QString &umask = QString()) const
    {
        return finish(*start(kTool, arguments, umask));
    }

    ToolRun import(const QString &list) const
    {
        return tool({QStringLiteral("import"), list, QStringLiteral("--pattern"), pattern()});
    }

    int count(const QString &table = QStringLiteral("home/talvis/Data/patients.dbf")) const
    {
        const ToolRun run = tool({QStringLiteral("count"), path(table)});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return run.out.trimmed().toInt();
    }

    QTemporaryDir root;
};

// The process number recorded in the data folder's lock, read without ever
// taking the lock (taking it, even for a moment, could turn a writer away).
qint64 lockOwner(const QString &folder)
{
    QLockFile reader(QDir(folder).filePath(QLatin1String(DataFolderLock::kLockName)));
    qint64 pid = 0;
    QString host, app;
    return reader.getLockInfo(&pid, &host, &app) ? pid : 0;
}

// Waits until done() holds, for as long as process runs (two minutes at most);
// false when the process ended first.
bool waitUntil(const std::function<bool()> &done, QProcess &process)
{
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(10);
    }
    return false;
}

// Waits until process holds the folder's lock.
bool waitUntilHolding(const QString &folder, QProcess &process)
{
    return waitUntil([&] { return lockOwner(folder) == process.processId(); }, process);
}

// The program takes the lock before it creates its tables: a reader started
// in between finds no table yet.
bool waitUntilExists(const QString &file, QProcess &process)
{
    return waitUntil([&] { return QFileInfo::exists(file); }, process);
}

// An import whose list is a named pipe: it takes the lock, opens its table
// and then waits for the list, which feed() writes. It holds the folder for
// as long as a test needs, without any timing.
class HeldImport {
public:
    explicit HeldImport(const Room &room) : fifo_(room.path(QStringLiteral("held.fifo")))
    {
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo_).constData(), 0600), 0);
        process = room.start(kTool, {QStringLiteral("import"), fifo_, QStringLiteral("--pattern"), room.pattern()});
        holding = waitUntilHolding(room.data(), *process);
    }
    ~HeldImport()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(30000);
        }
    }

    // Writes the list into the pipe and waits for the import's end.
    ToolRun feed(const QByteArray &list)
    {
        const QByteArray name = QFile::encodeName(fifo_);
        int fd = -1;
        for (QDeadlineTimer deadline(120000); fd < 0 && !deadline.hasExpired(); QThread::msleep(5))
            fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // no reader yet: ENXIO
        EXPECT_GE(fd, 0) << "the import never opened its list";
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            for (qsizetype done = 0; done < list.size();) {
                const ssize_t n = ::write(fd, list.constData() + done, size_t(list.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(fd);
        }
        return finish(*process);
    }

    QString holder() const { return QStringLiteral("talvis-tool import (процесс %1)").arg(process->processId()); }

    std::unique_ptr<QProcess> process;
    bool holding = false;

private:
    QString fifo_;
};

QStringList zipsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.zip*")}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(WriterLock, SecondImportIsRefusedAtOnceAndTheFirstKeepsEveryRecord)
{
    Room room;
    HeldImport first(room);
    ASSERT_TRUE(first.holding) << finish(*first.process).err.toStdString();

    const ToolRun second = room.import(room.writeList(QStringLiteral("second.csv"), 500, u'в'));
    EXPECT_EQ(second.code, 1);
    EXPECT_EQ(second.err.trimmed(),
              QStringLiteral("talvis-tool: ") + DataFolderLock::busyText(room.data(), first.holder()));
    EXPECT_TRUE(second.err.contains(first.holder())) << second.err.toStdString();
    EXPECT_TRUE(second.out.isEmpty()) << second.out.toStdString();

    const ToolRun done = first.feed(pupilList(20000, u'п'));
    EXPECT_EQ(done.code, 0) << done.err.toStdString();
    EXPECT_TRUE(done.out.startsWith(
        QStringLiteral("Импортировано пациентов: 20000, пропущено записей: 0, прочитано строк файла: 20000 ")))
        << done.out.toStdString();
    EXPECT_EQ(room.count(), 20000);
    // Every name of the list is there once; none of the refused one.
    const ToolRun dump =
        room.tool({QStringLiteral("dump"), room.path(QStringLiteral("home/talvis/Data/patients.dbf"))});
    ASSERT_EQ(dump.code, 0) << dump.err.toStdString();
    QSet<QString> names;
    for (const QString &line : dump.out.split(u'\n', Qt::SkipEmptyParts))
        names.insert(QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("FIO")).toString());
    EXPECT_EQ(names.size(), 20000);
    EXPECT_TRUE(names.contains(pupilName(0, u'п')) && names.contains(pupilName(19999, u'п')));
    EXPECT_FALSE(names.contains(pupilName(0, u'в')));

    EXPECT_FALSE(QFileInfo::exists(QDir(room.data()).filePath(QStringLiteral("Talvis.lock"))))
        << "the lock goes with the writer";
    EXPECT_EQ(room.import(room.path(QStringLiteral("second.csv"))).code, 0) << "free again";
    EXPECT_EQ(room.count(), 20500);
}

TEST(WriterLock, LockOfAKilledImportIsTakenOver)
{
    Room room;
    {
        HeldImport killed(room);
        ASSERT_TRUE(killed.holding);
        ::kill(pid_t(killed.process->processId()), SIGKILL);
        killed.process->waitForFinished(30000);
    }
    ASSERT_TRUE(QFileInfo::exists(QDir(room.data()).filePath(QStringLiteral("Talvis.lock"))))
        << "a killed import leaves its lock behind";
    const ToolRun run = room.import(room.writeList(QStringLiteral("list.csv"), 300, u'к'));
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(room.count(), 300);
}

TEST(WriterLock, ImportBesideTheRunningProgramIsRefusedUntilItEnds)
{
    Room room;
    auto program = room.startProgram();
    ASSERT_TRUE(waitUntilHolding(room.data(), *program)) << program->readAllStandardError().toStdString();

    const QString list = room.writeList(QStringLiteral("list.csv"), 1000, u'р');
    const ToolRun refused = room.import(list);
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("программа Тальвис (процесс %1)").arg(program->processId())))
        << refused.err.toStdString();
    for (const QString &command : {QStringLiteral("export"), QStringLiteral("backup")}) {
        const ToolRun other = room.tool({command});
        EXPECT_EQ(other.code, 1) << command.toStdString();
        EXPECT_TRUE(other.err.contains(QStringLiteral("программа Тальвис"))) << other.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(room.path(QStringLiteral("home/talvis/Exported/People.csv"))));
    EXPECT_TRUE(zipsIn(room.backup()).isEmpty());
    // Readers run beside the program.
    ASSERT_TRUE(waitUntilExists(room.path(QStringLiteral("home/talvis/Data/patients.dbf")), *program));
    EXPECT_EQ(room.count(), 0);

    // A program that died leaves a stale lock: the next writer takes it over.
    program->kill();
    program->waitForFinished(30000);
    const ToolRun imported = room.import(list);
    EXPECT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_EQ(room.count(), 1000);
}

TEST(WriterLock, ProgramDoesNotStartWhileAnImportRuns)
{
    Room room;
    HeldImport import(room);
    ASSERT_TRUE(import.holding);
    {
        test::AppHarness::Options options;
        options.systemSettings = {QStringLiteral("Data=\"%1/\"").arg(room.data())};
        test::AppHarness program(options);
        EXPECT_FALSE(program.started());
        EXPECT_EQ(program.exitCode(), 1);
        ASSERT_EQ(program.prompts.shown.size(), 1);
        EXPECT_EQ(program.prompts.shown[0].text, DataFolderLock::busyText(room.data(), import.holder()));
        EXPECT_EQ(program.prompts.shown[0].caption, QStringLiteral("Тальвис"));
        EXPECT_EQ(program.prompts.shown[0].icon, Prompts::Icon::Warning);
    }
    const ToolRun done = import.feed(pupilList(2000, u'и'));
    EXPECT_EQ(done.code, 0) << done.err.toStdString();
    EXPECT_EQ(room.count(), 2000) << "the refused program touched nothing";

    test::AppHarness::Options options;
    options.systemSettings = {QStringLiteral("Data=\"%1/\"").arg(room.data())};
    test::AppHarness program(options);
    EXPECT_TRUE(program.started()) << program.prompts.texts().join(u'\n').toStdString();
}

TEST(WriterLock, BackupDuringAnImportIsRefusedAndALaterOneHoldsTheWholeTable)
{
    Room room;
    ASSERT_EQ(room.import(room.writeList(QStringLiteral("old.csv"), 100, u'с')).code, 0);
    HeldImport import(room);
    ASSERT_TRUE(import.holding);

    const ToolRun refused = room.tool({QStringLiteral("backup")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(import.holder())) << refused.err.toStdString();
    EXPECT_TRUE(zipsIn(room.backup()).isEmpty()) << zipsIn(room.backup()).join(u' ').toStdString();

    ASSERT_EQ(import.feed(pupilList(20000, u'н')).code, 0);
    const ToolRun backup = room.tool({QStringLiteral("backup")});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    const QStringList archives = zipsIn(room.backup());
    ASSERT_EQ(archives.size(), 1);

    // The archived table opens and counts every record.
    const QString restored = room.path(QStringLiteral("restored"));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), QDir(room.backup()).filePath(archives[0]), QStringLiteral("-d"), restored});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    ASSERT_EQ(unzip.exitCode(), 0);
    EXPECT_EQ(room.count(QStringLiteral("restored/patients.dbf")), 20100);
    EXPECT_FALSE(QFileInfo::exists(restored + QStringLiteral("/Talvis.lock")));
}

TEST(WriterLock, ReadersBesideARunningImportSeeOnlyWholeRecords)
{
    Room room;
    ASSERT_EQ(room.import(room.writeList(QStringLiteral("first.csv"), 10, u'а')).code, 0);
    const QString list = room.writeList(QStringLiteral("list.csv"), 30000, u'ч');
    auto import = room.start(kTool, {QStringLiteral("import"), list, QStringLiteral("--pattern"), room.pattern()});

    // Read as often as possible while the import runs: every read succeeds,
    // every record read is whole, and counts only grow.
    int reads = 0, duringImport = 0, last = 10;
    const QString table = room.path(QStringLiteral("home/talvis/Data/patients.dbf"));
    while (import->state() != QProcess::NotRunning || reads < 2) {
        const bool dump = reads % 2 == 1;
        const ToolRun run = room.tool({dump ? QStringLiteral("dump") : QStringLiteral("count"), table});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        int seen = 0;
        if (dump) {
            const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
                ASSERT_TRUE(record.value(QStringLiteral("FIO")).toString().startsWith(QStringLiteral("Ученик ")))
                    << line.toStdString();
                ASSERT_TRUE(record.value(QStringLiteral("SEX")).toString() == u"м"
                            || record.value(QStringLiteral("SEX")).toString() == u"ж")
                    << line.toStdString();
            }
            seen = int(lines.size());
        } else {
            seen = run.out.trimmed().toInt();
        }
        EXPECT_GE(seen, last);
        last = seen;
        duringImport += seen > 10 && seen < 30010;
        ++reads;
        import->waitForFinished(0);
    }
    EXPECT_EQ(finish(*import).code, 0);
    EXPECT_EQ(room.count(), 30010);
    // Reads that met the import half way (the table layer's order is what
    // makes them whole); how many there were depends on the machine.
    RecordProperty("reads_during_import", duringImport);
}

TEST(OwnerOnlyFiles, EveryFileTheProgramAndTheToolCreateIsTheOwnersOnlyWhateverTheUmask)
{
    Room room;
    QDir(room.data()).removeRecursively(); // made by the program's start below
    const QString list = room.writeList(QStringLiteral("list.csv"), 50, u'у');
    room.linkProgram();
    QSet<QString> before;
    for (QDirIterator it(room.root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        before.insert(it.next());
    // Every entry made since the start is checked when it is seen (the exit
    // backup deletes the index files, so the check runs after each step).
    QSet<QString> made;
    const auto checkNew = [&](const char *step) {
        for (QDirIterator it(room.root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            if (before.contains(path))
                continue;
            made.insert(QDir(room.root.path()).relativeFilePath(path));
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            const mode_t expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
            EXPECT_EQ(st.st_mode & 0777, expected) << step << ": " << path.toStdString();
        }
    };

    // The program: creates the data folder, its tables and its locks.
    auto program = room.startProgram(QStringLiteral("022"));
    QDeadlineTimer deadline(120000);
    const QString lastMade = QDir(room.data()).filePath(QStringLiteral("caliper.mdx")); // its tables open in order
    while (!QFileInfo::exists(lastMade) && !deadline.hasExpired() && program->state() != QProcess::NotRunning)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(lastMade)) << program->readAllStandardError().toStdString();
    EXPECT_EQ(lockOwner(room.data()), program->processId());
    checkNew("program");
    program->kill();
    program->waitForFinished(30000);

    // The tool: import, export to the default and to a given file, backup.
    const QString given = room.path(QStringLiteral("work/copy.csv"));
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("import"), list, QStringLiteral("--pattern"), room.pattern()},
          QStringList{QStringLiteral("export")}, QStringList{QStringLiteral("export"), given},
          QStringList{QStringLiteral("backup")}}) {
        const ToolRun run = room.tool(arguments, QStringLiteral("022"));
        EXPECT_EQ(run.code, 0) << arguments.join(u' ').toStdString() << ": " << run.err.toStdString();
        checkNew(arguments.front().toUtf8().constData());
    }

    // What was checked: the program's and the tool's files alike.
    for (const QString &expected :
         {QStringLiteral("home/talvis/Data"), QStringLiteral("home/talvis/Data/patients.dbf"),
          QStringLiteral("home/talvis/Data/patients.dbt"), QStringLiteral("home/talvis/Data/patients.mdx"),
          QStringLiteral("home/talvis/Data/caliper.dbf"), QStringLiteral("home/talvis/Data/caliper.mdx"),
          QStringLiteral("home/talvis/Data/Talvis.lock"), QStringLiteral("tmp/Talvis.lock"),
          QStringLiteral("home/talvis/Exported/People.csv"), QStringLiteral("work/copy.csv"),
          QStringLiteral("work/Backup")})
        EXPECT_TRUE(made.contains(expected))
            << expected.toStdString() << " in " << QStringList(made.begin(), made.end()).join(u' ').toStdString();
    EXPECT_EQ(zipsIn(room.backup()).size(), 1);
}
