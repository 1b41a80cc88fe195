// The built program and tool as separate processes, the way ./run and a user
// start them, on a temporary data home: where their files land, how they stop
// and how they answer on the command line.
#include "Version.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <ctime>

using namespace talvis;

namespace {

constexpr QFile::Permissions kNotOwner =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

const QString kProgram = QStringLiteral(TALVIS_BINARY_DIR "/src/talvis");
const QString kTool = QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool");

// A home of its own: data home, configuration (no system settings) and the
// temporary folder that holds the single-instance lock.
struct Home {
    QTemporaryDir dir;
    QString data() const { return dir.filePath(QStringLiteral("xdg-data/talvis")); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg-data")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("xdg-config")));
        env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("TALVIS_PROGRAM_DIR"));
        return env;
    }
    Home()
    {
        for (const char *sub : {"home", "xdg-config", "tmp", "elsewhere"})
            QDir().mkpath(dir.filePath(QString::fromLatin1(sub)));
    }
};

struct ProcessRun {
    int code = -1;
    QByteArray out, err;
};

ProcessRun runProcess(const QString &program, const QStringList &arguments, const Home &home,
                      const QString &workingDir = QString())
{
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.setWorkingDirectory(workingDir.isEmpty() ? home.dir.filePath(QStringLiteral("elsewhere")) : workingDir);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

bool waitForFile(const QString &path, QProcess &process)
{
    const QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Folders the program must never create in the build or the source tree.
QStringList strayFolders(const QString &root)
{
    QStringList found;
    for (const char *name : {"Data", "data", "Backup", "Exported"})
        if (QFileInfo(QDir(root).filePath(QString::fromLatin1(name))).isDir())
            found << QDir(root).filePath(QString::fromLatin1(name));
    return found;
}

int pupilCount(const QString &dataFolder)
{
    auto table = dbf::Table::open(dataFolder, tables::peopleDef());
    EXPECT_TRUE(table.ok()) << table.message().toStdString();
    return table.ok() ? table.value()->exactCount() : -1;
}

} // namespace

// ./run starts the built program from its own folder: the register and its
// backups are made in the user's data folder, so a clean rebuild loses nothing.
TEST(ProgramProcess, RunFromTheBuildTreeKeepsItsFilesInTheUserFolderAndStopsOnSigterm)
{
    Home home;
    const QString buildFolder = QFileInfo(kProgram).path();
    const QStringList strayBefore = strayFolders(buildFolder) + strayFolders(QStringLiteral(TALVIS_SOURCE_DIR));

    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setWorkingDirectory(buildFolder);
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool opened = waitForFile(home.data() + QStringLiteral("/Data/patients.dbf"), program);
    // SIGTERM closes the window as a user's close does: the exit work runs.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    ASSERT_TRUE(opened) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0);

    for (const char *sub : {"", "/Data", "/Backup"}) {
        const QFileInfo folder(home.data() + QString::fromLatin1(sub));
        EXPECT_TRUE(folder.isDir()) << sub;
        EXPECT_EQ(folder.permissions() & kNotOwner, QFile::Permissions()) << sub;
    }
    EXPECT_TRUE(QFileInfo::exists(home.data() + QStringLiteral("/Data/caliper.dbf")));
    EXPECT_EQ(QDir(home.data() + QStringLiteral("/Backup")).entryList({QStringLiteral("*.zip")}, QDir::Files).size(),
              1);
    EXPECT_FALSE(QFileInfo::exists(home.data() + QStringLiteral("/Data/Talvis.lock")))
        << "the lock is released at a signalled exit";

    EXPECT_EQ(strayFolders(buildFolder) + strayFolders(QStringLiteral(TALVIS_SOURCE_DIR)), strayBefore);
    QDirIterator source(QStringLiteral(TALVIS_SOURCE_DIR), {QStringLiteral("*.dbf"), QStringLiteral("*.zip")},
                        QDir::Files, QDirIterator::Subdirectories);
    while (source.hasNext()) {
        const QString path = source.next();
        if (!path.startsWith(QStringLiteral(TALVIS_BINARY_DIR)) && !path.contains(QStringLiteral("/build")))
            ADD_FAILURE() << "a table or archive in the source tree: " << path.toStdString();
    }
    // The shipped defaults sit beside the built programs.
    for (const QString &binary : {kProgram, kTool})
        for (const char *file : {"IMPORT.PTN", "example.csv"})
            EXPECT_TRUE(
                QFileInfo(QFileInfo(binary).path() + QStringLiteral("/Defaults/") + QString::fromLatin1(file)).isFile())
                << binary.toStdString() << ' ' << file;
}

// On a machine where the program has never run, the tool makes the data
// folder as the program's start does and imports with the shipped pattern.
TEST(ProgramProcess, ToolOnAnEmptyDataHomeCreatesTheFolderAndUsesTheShippedPattern)
{
    Home home;
    ASSERT_FALSE(QFileInfo::exists(home.data()));
    const QString example = QStringLiteral(TALVIS_SOURCE_DIR "/assets/Defaults/example.csv");

    // The backup only reads: with no register there is nothing to archive.
    ProcessRun run = runProcess(kTool, {QStringLiteral("backup")}, home);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("нет папки данных"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.data() + QStringLiteral("/Data")));

    run = runProcess(kTool, {QStringLiteral("import"), example}, home);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(pupilCount(home.data() + QStringLiteral("/Data")), 4);
    for (const char *sub : {"", "/Data"})
        EXPECT_EQ(QFileInfo(home.data() + QString::fromLatin1(sub)).permissions() & kNotOwner, QFile::Permissions())
            << sub;
    EXPECT_TRUE(strayFolders(home.dir.filePath(QStringLiteral("elsewhere"))).isEmpty());

    run = runProcess(kTool, {QStringLiteral("export")}, home);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(home.data() + QStringLiteral("/Exported/People.csv")).isFile());

    // A pattern of the user's own wins over the shipped one: this one knows
    // none of the list's columns, so the import is refused.
    QDir().mkpath(home.data() + QStringLiteral("/Defaults"));
    QFile own(home.data() + QStringLiteral("/Defaults/IMPORT.PTN"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("NOSUCH\r\n");
    own.close();
    run = runProcess(kTool, {QStringLiteral("import"), example}, home);
    EXPECT_NE(run.code, 0);
    EXPECT_EQ(pupilCount(home.data() + QStringLiteral("/Data")), 4);

    // The program started afterwards finds the register the tool made.
    const QString dump = home.data() + QStringLiteral("/Data/patients.dbf");
    run = runProcess(kTool, {QStringLiteral("count"), dump}, home);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), "4");
}

TEST(ProgramProcess, CommandLineConventions)
{
    Home home;
    const QByteArray version = QByteArrayLiteral(TALVIS_VERSION_STRING);
    const struct {
        const char *name;
        QString program;
        QStringList arguments;
        int code;
        const char *outContains; // nothing on stdout when null
        const char *errContains; // nothing on stderr when null
    } cases[] = {
        {"program version", kProgram, {"--version"}, 0, "talvis ", nullptr},
        {"program help", kProgram, {"--help"}, 0, "/debug", nullptr},
        {"tool version", kTool, {"--version"}, 0, "talvis-tool ", nullptr},
        {"tool help", kTool, {"--help"}, 0, "backup", nullptr},
        {"dump help", kTool, {"dump", "--help"}, 0, "--deleted", nullptr},
        {"count help", kTool, {"count", "--help"}, 0, "talvis-tool count", nullptr},
        {"import help", kTool, {"import", "--help"}, 0, "--pattern", nullptr},
        {"export help", kTool, {"export", "--help"}, 0, "People.csv", nullptr},
        {"backup help", kTool, {"backup", "--help"}, 0, "talvis-tool backup", nullptr},
        {"no command", kTool, {}, 2, nullptr, "talvis-tool --help"},
        {"unknown command", kTool, {"frobnicate"}, 2, nullptr, "неизвестная команда frobnicate"},
        {"dump without file", kTool, {"dump"}, 2, nullptr, "не указан файл таблицы"},
        {"unknown option", kTool, {"count", "x.dbf", "--sort"}, 2, nullptr, "неизвестный параметр --sort"},
        {"option without value", kTool, {"dump", "x.dbf", "--tag"}, 2, nullptr, "нет значения"},
        {"import without list", kTool, {"import"}, 2, nullptr, "talvis-tool import"},
        {"backup with an argument", kTool, {"backup", "now"}, 2, nullptr, "не принимает аргументов"},
        {"missing table", kTool, {"count", "/nonexistent/x.dbf"}, 1, nullptr, "x.dbf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessRun run = runProcess(c.program, c.arguments, home);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        if (c.outContains)
            EXPECT_TRUE(run.out.contains(c.outContains)) << run.out.toStdString();
        else
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        if (c.errContains)
            EXPECT_TRUE(QString::fromUtf8(run.err).contains(QString::fromUtf8(c.errContains))) << run.err.toStdString();
        else
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    EXPECT_EQ(runProcess(kProgram, {"--version"}, home).out, "talvis " + version + '\n');
    EXPECT_EQ(runProcess(kTool, {"--version"}, home).out, "talvis-tool " + version + '\n');
    // Help and wrong usage touch no data.
    EXPECT_FALSE(QFileInfo::exists(home.data()));
}

// The speed measurements start the program with TALVIS_START_REPORT: it
// notes when its window is shown and when the working list holds the whole
// register, then closes by itself as a user would (the exit backup runs).
TEST(ProgramProcess, StartReportNotesWindowShownThenListFilledAndCloses)
{
    Home home;
    const QString example = QStringLiteral(TALVIS_SOURCE_DIR "/assets/Defaults/example.csv");
    ProcessRun run = runProcess(kTool, {QStringLiteral("import"), example}, home);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString report = home.dir.filePath(QStringLiteral("start-report.txt"));
    // The report appends: a line already there stays first.
    {
        QFile earlier(report);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier-run 1\n");
    }

    const auto monotonicNs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    QProcess program;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("TALVIS_START_REPORT"), report);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.dir.filePath(QStringLiteral("elsewhere")));
    const qint64 started = monotonicNs();
    program.start(kProgram, {});
    // It ends by itself; a program still running here has ignored the report.
    const bool ended = program.waitForFinished(60000);
    const qint64 finished = monotonicNs();
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the program did not close after its report";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    QFile in(report);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = in.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5) << in.fileName().toStdString();
    EXPECT_EQ(lines[0], "earlier-run 1");
    const char *names[] = {"window-shown", "list-filled", "list-rows", "peak-memory"};
    std::vector<qint64> values;
    for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> parts = lines[i + 1].split(' ');
        ASSERT_EQ(parts.size(), 2) << lines[i + 1].toStdString();
        EXPECT_EQ(parts[0], names[i]);
        bool ok = false;
        values.push_back(parts[1].toLongLong(&ok));
        EXPECT_TRUE(ok) << lines[i + 1].toStdString();
    }
    // Both moments lie within the process's life, the window's first.
    EXPECT_LT(started, values[0]);
    EXPECT_LE(values[0], values[1]);
    EXPECT_LT(values[1], finished);
    // The whole register is in the list: the example list's four pupils.
    EXPECT_EQ(values[2], 4);
    EXPECT_GT(values[3], 1 << 20);
    // Closed as a user closes it: the exit archive was written.
    EXPECT_FALSE(
        QDir(home.data() + QStringLiteral("/Backup")).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());
}
