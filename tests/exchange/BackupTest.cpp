/*
 * Drives the backup made at program exit against throwaway folders and checks the resulting zip
 * with outside programs, so the archive is not judged by the code that wrote it. Most cases
 * prepare files, set the backup folder, call close() and then look at the outcome, the archive's
 * names and bytes, the prompts shown and the calls made on the view. A fake clock fixes the time,
 * which makes archive names predictable; it has to be advanced between runs that expect a plain
 * dated name. The remaining cases call BackupWriter directly, start the command-line tool as its
 * own process, or close real tables during the exit.
 */
#include "exchange/BackupWriter.h"
#include "exchange/ExitBackup.h"

#include "platform/SystemError.h"
#include "platform/dbf/Table.h"
#include "support/FakeClock.h"
#include "support/ScratchMount.h"
#include "support/ScriptedPrompts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace talvis;
using namespace talvis::exchange;

namespace {

// Returns standard output alone; anything the program prints to standard error is dropped. The
// wait is limited to 60 seconds, and a timeout or a program that cannot start is recorded as a
// test failure, after which the caller still gets whatever output there is.
QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// Needs both exit code 0 and the success text, so a run with no output cannot pass. An archive
// without entries does not pass either, since unzip exits with a warning code for it.
bool passesUnzipTest(const QString &archive)
{
    int code = -1;
    const QByteArray out = run(QStringLiteral("unzip"), {QStringLiteral("-t"), archive}, &code);
    return code == 0 && out.contains("No errors detected");
}

// The -Z1 option prints one entry name per line. Sorting removes the dependence on the order of
// entries in the archive, so expected lists must be sorted the same way, by character code:
// ".hidden" comes before "Backup/readme.txt", which comes before "caliper.dbf". Duplicates are
// kept, so a file stored twice shows up.
QStringList namesIn(const QString &archive)
{
    QStringList names = QString::fromUtf8(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}))
                            .split(u'\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// The -p option writes the entry's raw bytes without any heading. unzip treats the name as a
// pattern, so a name containing * or [ would need escaping.
QByteArray storedBytes(const QString &archive, const QString &name)
{
    return run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, name});
}

// Creates missing parent folders and replaces an existing file. A failed ASSERT leaves this helper
// but not the calling test, which carries on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The fixed seed gives the same bytes on each run, and random bytes hardly compress, so the
// archive stays about as large as the data.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator gen(7);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// Lists all plain files, hidden ones included, whatever their extension. Unfinished pieces
// therefore count as well, and an empty result means nothing was left behind. A folder that does
// not exist also gives an empty list.
QStringList zipsIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Records what the exit sequence asks of the window, in order.
class RecordingView final : public ExitBackupView {
public:
    void closeTables() override { events << QStringLiteral("close"); }
    void showStatus(const QString &text) override { events << QStringLiteral("status:") + text; }
    void disableInput() override { events << QStringLiteral("disable"); }
    // One list for all three calls, so a comparison checks their order as well as their presence.
    QStringList events;
};

// Gives each test a fresh folder tree, clock, prompt recorder and view. The backup folder is only
// named here, not created, so the code under test has to make it. Tests may reassign backup before
// calling close(), which reads the members at that moment.
class ExitBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = dir.filePath("Data");
        backup = dir.filePath("Backup");
        writeFile(data + "/patients.dbf", QByteArray("\x8C\x7C\x03\x05") + QByteArray(200, 'p'));
        writeFile(data + "/patients.dbt", QByteArray(1024, 'm'));
        writeFile(data + "/caliper.dbf", QByteArray(300, 'c'));
        writeFile(data + "/.hidden", "hidden settings");
        writeFile(data + "/sub/notes.txt", "заметки");
        addIndexFiles();
    }
    // Called again by tests that close more than once, because a close deletes these files. The
    // upper-case name checks that the extension is matched regardless of case; the "*.mdx" filter
    // used in the checks ignores case too, as QDir does by default.
    void addIndexFiles()
    {
        writeFile(data + "/patients.mdx", QByteArray(2048, 'x'));
        writeFile(data + "/CALIPER.MDX", QByteArray(2048, 'y'));
    }
    // Builds a new ExitBackup per call, like a new run of the program, while clock, prompts and
    // view are shared, so prompts and events pile up over several calls. An empty argument means
    // the measurements lie in the data folder. The archive path is copied out because the
    // ExitBackup object ends with this call.
    ExitBackup::Outcome close(const QString &measurementFolder = {})
    {
        ExitBackup exit(clock, prompts, view);
        const ExitBackup::Outcome outcome =
            exit.run({data, backup, measurementFolder.isEmpty() ? data : measurementFolder});
        archive = exit.archivePath();
        return outcome;
    }

    QTemporaryDir dir;
    QString data, backup, archive;
    // This start time yields the name "2017-03-23_14-05-09.zip" for a close made without advancing
    // the clock.
    test::FakeClock clock{QDateTime(QDate(2017, 3, 23), QTime(14, 5, 9))};
    test::ScriptedPrompts prompts;
    RecordingView view;
};

} // namespace

TEST_F(ExitBackupTest, EachCloseLeavesOneDatedArchiveOfTheDataFolder)
{
    // Three runs of the program on different days and times.
    const QList<qint64> gaps = {0, 9 * 3600 * 1000LL, 40LL * 24 * 3600 * 1000};
    QStringList made;
    // Each gap counts from the previous run: 14:05:09 plus 9 hours is 23:05:09 on the same day,
    // and 40 days after 23 March is 2 May. The LL suffix is needed for the last one, since 40 days
    // are 3,456,000,000 ms, more than a 32-bit int holds.
    for (qint64 gap : gaps) {
        clock.advance(gap);
        // The previous round deleted the index files; without new ones the check for their removal
        // would prove nothing from the second round on.
        addIndexFiles();
        view.events.clear();
        ASSERT_EQ(close(), ExitBackup::Outcome::Archived) << prompts.texts().join(u'\n').toStdString();
        made << QFileInfo(archive).fileName();
        // The tables must be closed before anything else, so that their files are complete when
        // they are read; the status text comes before input is disabled.
        EXPECT_EQ(view.events, (QStringList{"close", "status:Архивирую базу...", "disable"}));
        // The index files of the data folder are gone before the archive is made.
        EXPECT_TRUE(QDir(data).entryList({"*.mdx"}, QDir::Files).isEmpty());
    }
    EXPECT_EQ(made, (QStringList{"2017-03-23_14-05-09.zip", "2017-03-23_23-05-09.zip", "2017-05-02_23-05-09.zip"}));
    EXPECT_EQ(zipsIn(backup), made); // sorted by name = sorted by time, nothing removed
    EXPECT_TRUE(prompts.shown.isEmpty());
    // The mask yields 0 only if none of the three bits is set: patient data must not be readable
    // by the group or by others, nor writable by others.
    EXPECT_EQ(QFileInfo(backup).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    for (const QString &name : made) {
        const QString path = QDir(backup).filePath(name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(passesUnzipTest(path));
        // The subfolder appears only as part of a file's path, with no entry of its own, and
        // neither index file is listed.
        EXPECT_EQ(namesIn(path),
                  (QStringList{".hidden", "caliper.dbf", "patients.dbf", "patients.dbt", "sub/notes.txt"}));
        EXPECT_EQ(storedBytes(path, "sub/notes.txt"), QByteArray("заметки"));
        EXPECT_EQ(storedBytes(path, "patients.dbt"), QByteArray(1024, 'm'));
    }
}

TEST_F(ExitBackupTest, UnusableBackupLocationWarnsOnceAndMakesNoArchive)
{
    // A backup folder below a plain file can never be made, not even by root.
    writeFile(dir.filePath("drive"), "not a folder");
    backup = dir.filePath("drive/Backup");
    EXPECT_EQ(close(), ExitBackup::Outcome::NoBackupFolder);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(
        prompts.shown[0].text,
        QStringLiteral(
            "Ошибка! Невозможно создать архивную папку. Освободите место и снимите защиту от записи на архивном диске."));
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Warning);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_TRUE(archive.isEmpty());
    // Neither the status text nor the disabling of input follows when the folder cannot be made.
    EXPECT_EQ(view.events, QStringList{"close"});
    // The index files went all the same.
    EXPECT_TRUE(QDir(data).entryList({"*.mdx"}, QDir::Files).isEmpty());
    // Nothing was written anywhere near.
    QStringList zips;
    // The pattern "*.zip*" also catches names such as "x.zip.part", and the search covers the
    // whole temporary tree.
    for (QDirIterator it(dir.path(), {"*.zip*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        zips << it.next();
    EXPECT_TRUE(zips.isEmpty()) << zips.join(u' ').toStdString();
}

TEST_F(ExitBackupTest, MeasurementsOutsideTheDataFolderAreArchivedUnderTheirFolderName)
{
    // Differs from the fixture's "Data" in case alone, so this needs a case-sensitive file system.
    // Both folders hold a caliper.dbf: the data folder's has 300 bytes of 'c' and sits at the
    // archive's root, this one has 100 bytes of 'k' and goes under "data/". The byte comparison at
    // the end shows which of the two was stored there.
    const QString measurements = dir.filePath("data");
    writeFile(measurements + "/caliper.dbf", QByteArray(100, 'k'));
    writeFile(measurements + "/caliper.mdx", QByteArray(100, 'i'));
    ASSERT_EQ(close(measurements), ExitBackup::Outcome::Archived);
    EXPECT_TRUE(passesUnzipTest(archive));
    const QStringList names = namesIn(archive);
    EXPECT_TRUE(names.contains("data/caliper.dbf")) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains("patients.dbf"));
    EXPECT_EQ(storedBytes(archive, "data/caliper.dbf"), QByteArray(100, 'k'));
}

TEST_F(ExitBackupTest, MeasurementsInTheDataFolderAreStoredOnce)
{
    // The same folder named another way, and a folder inside the data folder.
    for (const QString &same : {data + "/", data + "/sub"}) {
        // One second is the resolution of the archive name, so this step is enough to give the
        // second run a name of its own.
        clock.advance(1000);
        ASSERT_EQ(close(same), ExitBackup::Outcome::Archived);
        EXPECT_EQ(namesIn(archive),
                  (QStringList{".hidden", "caliper.dbf", "patients.dbf", "patients.dbt", "sub/notes.txt"}))
            << same.toStdString();
    }
}

TEST_F(ExitBackupTest, BackupFolderInsideTheDataFolderIsNotArchived)
{
    backup = data + "/Backup";
    ASSERT_EQ(close(), ExitBackup::Outcome::Archived);
    // The first close puts an archive inside the data folder; the second is the one that could
    // pick it up, and its names are the ones checked below.
    clock.advance(1000);
    ASSERT_EQ(close(), ExitBackup::Outcome::Archived);
    EXPECT_EQ(zipsIn(backup).size(), 2);
    for (const QString &name : namesIn(archive)) {
        EXPECT_FALSE(name.startsWith("Backup/")) << name.toStdString();
    }
}

TEST_F(ExitBackupTest, FailedArchiveIsReportedAndLeavesNothingUnderItsName)
{
    test::ScratchMount mount;
    // A disk far too small for the data; or, without the right to mount, a
    // data file nobody may read.
    QString expectedReason;
    if (mount.mountTinyDisk(dir.filePath("small"), 64)) {
        backup = dir.filePath("small/Backup");
        // 1 MiB of incompressible data; a file of repeated bytes could shrink enough to fit on the
        // small disk, and the backup would succeed.
        writeFile(data + "/photo.bin", randomBytes(1 << 20));
        expectedReason = QStringLiteral("нет места на диске");
    } else if (::geteuid() != 0) {
        writeFile(data + "/locked.dbf", "secret");
        // Mode 0 stops an ordinary user from reading the file but not root, hence the test of the
        // effective user id before this branch.
        ASSERT_EQ(::chmod(QFile::encodeName(data + "/locked.dbf").constData(), 0), 0);
        expectedReason = QStringLiteral("locked.dbf");
    } else {
        GTEST_SKIP() << "neither a tiny disk nor an unreadable file can be made here";
    }

    EXPECT_EQ(close(), ExitBackup::Outcome::ArchiveFailed);
    ASSERT_EQ(prompts.shown.size(), 1);
    const QString text = prompts.shown[0].text;
    EXPECT_TRUE(text.contains(QDir(backup).filePath("2017-03-23_14-05-09.zip"))) << text.toStdString();
    EXPECT_TRUE(text.contains(expectedReason)) << text.toStdString();
    // After a failure archivePath() is empty, so a caller cannot take an unfinished file for a
    // backup.
    EXPECT_TRUE(archive.isEmpty());
    // No archive, whole or partial, under any name.
    EXPECT_TRUE(zipsIn(backup).isEmpty()) << zipsIn(backup).join(u' ').toStdString();
}

TEST(BackupWriter, SameSecondNeverOverwritesAnEarlierArchive)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Data/a.txt"), "a");
    test::FakeClock clock;
    BackupWriter writer(clock);
    // The clock stands still between the two writes, so both ask for "2024-03-05_10-00-00.zip".
    // The second gets the suffix "_2", and the first still holds a.txt alone, which shows that it
    // was not rewritten.
    const Result<QString> first = writer.write(dir.filePath("Backup"), dir.filePath("Data"));
    writeFile(dir.filePath("Data/b.txt"), "b");
    const Result<QString> second = writer.write(dir.filePath("Backup"), dir.filePath("Data"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(QFileInfo(first.value()).fileName(), "2024-03-05_10-00-00.zip");
    EXPECT_EQ(QFileInfo(second.value()).fileName(), "2024-03-05_10-00-00_2.zip");
    EXPECT_EQ(namesIn(first.value()), QStringList{"a.txt"});
    EXPECT_EQ(namesIn(second.value()), (QStringList{"a.txt", "b.txt"}));
}

TEST(BackupWriter, EmptyFolderGivesAValidEmptyArchive)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Data"));
    test::FakeClock clock;
    const Result<QString> made = BackupWriter(clock).write(dir.filePath("Backup"), dir.filePath("Data"));
    ASSERT_TRUE(made.ok()) << made.message().toStdString();
    // unzip calls an empty archive a warning; Python's reader checks the format.
    int code = -1;
    // testzip() returns None when no entry is damaged and namelist() is empty for an archive
    // without entries, so the script exits with 0. A file Python cannot read as a zip raises an
    // exception, which also ends the script with a non-zero code.
    run(QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                        "sys.exit(1 if z.testzip() or z.namelist() else 0)"),
         made.value()},
        &code);
    EXPECT_EQ(code, 0);
}

namespace {

// Hands the path to open() as raw bytes. writeFile takes a QString, which cannot carry a byte
// sequence that is not valid in the file system's encoding.
void writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

} // namespace

TEST_F(ExitBackupTest, BackupFolderAsTheDataFolderInsideItOrAboveItStillHoldsEveryDataFile)
{
    const QStringList dataFiles = {".hidden", "caliper.dbf", "patients.dbf", "patients.dbt", "sub/notes.txt"};
    const struct {
        const char *label;
        QString backup;
        QStringList expected;
    } cases[] = {
        {"the data folder itself", data, dataFiles},
        {"inside the data folder", data + "/Backup", QStringList{"Backup/readme.txt"} + dataFiles},
        {"above the data folder", dir.path(), dataFiles},
    };
    // The backup folder is not left out as a whole: the user's readme.txt in it is expected in the
    // archive, while earlier archives and unfinished pieces are not. In the first case they lie
    // right among the data files, so skipping a folder would not be enough.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        clock.advance(3600 * 1000);
        addIndexFiles();
        backup = c.backup;
        QDir().mkpath(backup);
        // An earlier archive, the pieces of one that was interrupted, the
        // lock of the running writer and a file that is no archive at all.
        writeFile(backup + "/2016-01-01_10-00-00.zip", "earlier archive");
        writeFile(backup + "/2016-01-01_11-00-00.zip.part", "cut archive");
        writeFile(backup + "/2016-01-01_11-00-00.zip.part.Ab3dE9", "archiver's own temporary file");
        // Written into the data folder in all three cases and absent from all expected lists, so
        // the lock must stay out of the archive.
        writeFile(data + "/Talvis.lock", "4711\ntalvis\nhost\n");
        if (c.backup == data + "/Backup")
            writeFile(backup + "/readme.txt", "a file the user put here");

        ASSERT_EQ(close(), ExitBackup::Outcome::Archived) << prompts.texts().join(u'\n').toStdString();
        EXPECT_TRUE(passesUnzipTest(archive));
        QStringList expected = c.expected;
        // namesIn returns sorted names, whereas the second case puts "Backup/readme.txt" in front
        // of ".hidden".
        expected.sort();
        EXPECT_EQ(namesIn(archive), expected);
        EXPECT_EQ(storedBytes(archive, "patients.dbt"), QByteArray(1024, 'm'));
        EXPECT_TRUE(QFileInfo::exists(backup + "/2016-01-01_10-00-00.zip")) << "earlier archives stay";
        // Leftovers of an interrupted run are cleared from the backup folder by the next one, both
        // the .part file and the one with a further suffix, while the finished earlier archive is
        // kept.
        EXPECT_FALSE(QFileInfo::exists(backup + "/2016-01-01_11-00-00.zip.part"));
        EXPECT_FALSE(QFileInfo::exists(backup + "/2016-01-01_11-00-00.zip.part.Ab3dE9"));
        QFile::remove(backup + "/2016-01-01_10-00-00.zip");
        // Left in place, the note would turn up in the third case, where "Data/Backup" is an
        // ordinary subfolder. In the other cases there is no such file and the call has no effect.
        QFile::remove(backup + "/readme.txt");
        for (const QString &zip : QDir(backup).entryList({"*.zip"}, QDir::Files))
            QFile::remove(backup + "/" + zip); // the next case starts with no archive of its own
    }
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.texts().join(u'\n').toStdString();
}

TEST_F(ExitBackupTest, ANameTheFileSystemEncodingCannotHoldFailsTheBackupNamingIt)
{
    // "bad\xFF.txt": not UTF-8, so no path the program can form reaches it;
    // the archive would miss it without a word.
    writeRaw(QFile::encodeName(data + "/sub") + "/bad\xFF.txt", "unreachable");
    EXPECT_EQ(close(), ExitBackup::Outcome::ArchiveFailed);
    ASSERT_EQ(prompts.shown.size(), 1);
    const QString text = prompts.shown[0].text;
    EXPECT_TRUE(text.contains(QDir(backup).filePath("2017-03-23_14-05-09.zip"))) << text.toStdString();
    EXPECT_TRUE(text.contains(data + "/sub")) << text.toStdString();
    // The name is reported as its bytes in hexadecimal, since it cannot be shown as text: 62 61 64
    // is "bad", ff the invalid byte, and 2e 74 78 74 is ".txt".
    EXPECT_TRUE(text.contains("62 61 64 ff 2e 74 78 74")) << text.toStdString();
    EXPECT_TRUE(archive.isEmpty());
    EXPECT_TRUE(zipsIn(backup).isEmpty()) << zipsIn(backup).join(u' ').toStdString();

    // Removed through the raw bytes for the same reason it was created through them. The escape
    // \xFF ends at the dot, which is not a hexadecimal digit. With the file gone the same close
    // succeeds, so that name alone caused the failure.
    ASSERT_EQ(::unlink((QFile::encodeName(data + "/sub") + "/bad\xFF.txt").constData()), 0);
    prompts.shown.clear();
    EXPECT_EQ(close(), ExitBackup::Outcome::Archived);
}

TEST(BackupTool, AFolderThatCannotBeListedFailsTheBackupNamingIt)
{
    // Root reads every folder: the tool then runs as an ordinary user.
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString data = program + "/Data";
    QDir().mkpath(data + "/closed");
    QDir().mkpath(root.filePath("xdg"));
    writeFile(data + "/patients.dbf", "table");
    writeFile(data + "/closed/notes.txt", "hidden from the backup");
    QStringList prefix;
    // The tool, running as user 65534, must be able to pass through the temporary folder, which
    // QTemporaryDir makes private to its owner, and to create its backup there. The table is made
    // readable so that the closed folder is the one obstacle left. The final "--" ends setpriv's
    // own options; the tool's path follows it.
    if (::geteuid() == 0) {
        for (const QString &folder : {root.path(), program, data})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(data + "/patients.dbf").constData(), 0644), 0);
        prefix = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    // Done after notes.txt is written, since an ordinary user could no longer create it
    // afterwards. Access is given back at the end so that the temporary folder can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(data + "/closed").constData(), 0), 0);

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TALVIS_PROGRAM_DIR", program);
    // Points the lookup of system-wide settings at an empty folder, so that settings of the
    // machine running the test do not take part.
    env.insert("XDG_CONFIG_DIRS", root.filePath("xdg"));
    env.insert("TMPDIR", root.path());
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(root.path());
    const QString toolPath = QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool");
    if (prefix.isEmpty())
        tool.start(toolPath, {"backup"});
    else
        tool.start("setpriv", prefix + QStringList{toolPath, "backup"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("не удалось прочитать папку «%1/closed»").arg(data))) << err.toStdString();
    // The expected wording comes from describeSystemError itself, so it does not have to be
    // repeated here.
    EXPECT_TRUE(err.contains(describeSystemError(EACCES))) << err.toStdString();
    EXPECT_TRUE(zipsIn(root.filePath("Backup")).isEmpty()) << zipsIn(root.filePath("Backup")).join(u' ').toStdString();
    ::chmod(QFile::encodeName(data + "/closed").constData(), 0700);
}

namespace {

// Closes real tables when asked, as the main window does.
class ClosingView final : public ExitBackupView {
public:
    // Clearing the vector destroys the tables it owns, so closing happens in their destructors, at
    // the moment the exit sequence asks for it.
    void closeTables() override { tables.clear(); }
    void showStatus(const QString &) override {}
    void disableInput() override {}
    std::vector<std::unique_ptr<dbf::Table>> tables;
};

dbf::TableDef smallDef(const char *fileName)
{
    return {fileName,
            dbf::TableLevel::DBase7,
            {{"IDX", dbf::FieldType::Integer, 4, 0}, {"FIO", dbf::FieldType::Character, 20, 0}},
            {{"I", "IDX", false, false}, {"F", "FIO", false, false}}};
}

// A dBASE header keeps the number of records in bytes 4 to 7, least significant byte first: 03 00
// 00 00 gives 3. Input shorter than 8 bytes, such as the empty output for an entry that is not in
// the archive, gives 0 instead of a read past the end.
quint32 countInHeader(const QByteArray &dbf)
{
    return dbf.size() >= 8 ? qFromLittleEndian<quint32>(dbf.constData() + 4) : 0;
}

} // namespace

// The tables open at the exit are closed with their last records on disk
// and in the archive; the data folder's index files are not written only to
// be deleted, while a measurement folder elsewhere keeps its index file.
TEST(ExitBackupTables, OpenTablesReachTheArchiveAndOnlyTheDataFolderLosesItsIndexFiles)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("Data"), measurements = dir.filePath("data"), backup = dir.filePath("Backup");
    ClosingView view;
    for (const auto &[folder, name] : {std::pair{data, "pupils.dbf"}, std::pair{measurements, "folds.dbf"}}) {
        auto t = dbf::Table::open(folder, smallDef(name));
        ASSERT_TRUE(t.ok()) << t.message().toStdString();
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(t.value()->append().ok());
            ASSERT_TRUE(t.value()->setInteger("IDX", i).ok());
            ASSERT_TRUE(t.value()->setText("FIO", QStringLiteral("Запись %1").arg(i)).ok());
            ASSERT_TRUE(t.value()->post().ok());
        }
        // The view takes over ownership and the table stays open, so its last records may still be
        // waiting to be written when the exit starts.
        view.tables.push_back(std::move(t.value()));
    }
    // Read while both tables are still open, so that anything written to the index at closing
    // shows up as a difference in the last check. A file that cannot be opened counts as empty.
    const QByteArray foldsIndexBefore = [&] {
        QFile f(measurements + "/folds.mdx");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    test::FakeClock clock{QDateTime(QDate(2017, 3, 23), QTime(14, 5, 9))};
    test::ScriptedPrompts prompts;
    ExitBackup exit(clock, prompts, view);
    ASSERT_EQ(exit.run({data, backup, measurements}), ExitBackup::Outcome::Archived);
    EXPECT_TRUE(view.tables.empty());
    EXPECT_TRUE(QDir(data).entryList({"*.mdx"}, QDir::Files).isEmpty());
    const QStringList names = namesIn(exit.archivePath());
    EXPECT_FALSE(names.contains(QStringLiteral("pupils.mdx"))) << names.join(u' ').toStdString();
    // The count is read from the archived copy, not from the disk: a table closed after archiving
    // could leave an older count here.
    EXPECT_EQ(countInHeader(storedBytes(exit.archivePath(), "pupils.dbf")), 3u);
    EXPECT_EQ(countInHeader(storedBytes(exit.archivePath(), "data/folds.dbf")), 3u);
    // The measurement folder is not the data folder: its index file follows its records.
    QFile foldsIndex(measurements + "/folds.mdx");
    ASSERT_TRUE(foldsIndex.open(QIODevice::ReadOnly));
    // Were the measurement index skipped at closing like the data folder's, its content would be
    // the same as before and this would fail.
    EXPECT_NE(foldsIndex.readAll(), foldsIndexBefore);
}
