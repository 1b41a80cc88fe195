// Restoring the data folder from an archive: checks before anything changes,
// the safety archive, the swap of folders, and what a kill leaves behind.
#include "ExchangeFixtures.h"

#include "exchange/BackupWriter.h"
#include "exchange/restore/Restore.h"
#include "platform/Cp1251.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"
#include "shell/DataFolderLock.h"
#include "shell/settings/SettingsFile.h"
#include "support/FaultSeam.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>

#include <zip.h>

#include <map>

using namespace talvis;
using namespace talvis::exchange;
using talvis::test::readBytes;

namespace {

// The tests run the built tool as a separate process, so exit codes, locks and kills are those of
// real use.
const QString kTool = QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool");

// The code stays -1 unless the process ended normally.
struct ToolResult {
    int code = -1;
    QString out;
    QString err;
};

// Every file below folder with its bytes.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    // Keyed by relative path, so comparing two snapshots finds changed bytes as well as added or
    // missing files. Empty folders do not appear in it.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = readBytes(path);
    }
    return files;
}

// A program folder ("program/Data" with both tables), its working folder
// (root, whose "Backup" gets the archives) and an empty system-settings key.
class RestoreFolder : public ::testing::Test {
protected:
    QTemporaryDir root;

    QString program() const { return root.filePath("program"); }
    QString data() const { return root.filePath("program/Data"); }
    QString backups() const { return root.filePath("Backup"); }

    // The Backup folder is not made here; until there is one, archives() gives an empty list.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(data()));
        ASSERT_TRUE(QDir().mkpath(root.filePath("xdg")));
    }

    // Points the tool at this test's program folder and at an empty folder for system settings, so
    // that nothing set up on the machine reaches the run.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TALVIS_PROGRAM_DIR", program());
        env.insert("XDG_CONFIG_DIRS", root.filePath("xdg"));
        env.insert("LANG", "ru_RU.UTF-8");
        return env;
    }

    ToolResult tool(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        // The archives go to Backup below the working folder, so this has to be root for backups()
        // to find them.
        process.setWorkingDirectory(root.path());
        process.start(kTool, arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        ToolResult run;
        // After a crash or a kill the exit code means nothing, so -1 stands for it and cannot be
        // taken for success.
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Both tables as `talvis-tool dump` prints them, deleted records included.
    QString dump() const
    {
        // Deleted records are dumped too, so two equal dumps mean the same records with the same
        // deletion marks, not just the same visible patients.
        const ToolResult people = tool({"dump", data() + "/patients.dbf", "--deleted"});
        const ToolResult cal = tool({"dump", data() + "/caliper.dbf", "--deleted"});
        EXPECT_EQ(people.code, 0) << people.err.toStdString();
        EXPECT_EQ(cal.code, 0) << cal.err.toStdString();
        return people.out + "--\n" + cal.out;
    }

    // Appends patients first..last, each with `perPatient` measurements.
    void addPatients(int first, int last, int perPatient = 2, const QString &folder = QString()) const
    {
        const QString where = folder.isEmpty() ? data() : folder;
        // Both tables are held by local variables and are let go when the method returns, before
        // the test starts a tool that opens the same files.
        auto people = dbf::Table::open(where, tables::peopleDef());
        auto cal = dbf::Table::open(where, tables::caliperDef());
        // A failed ASSERT in a helper leaves only the helper; the test that called it goes on.
        ASSERT_TRUE(people.ok()) << people.message().toStdString();
        ASSERT_TRUE(cal.ok()) << cal.message().toStdString();
        for (int i = first; i <= last; ++i) {
            ASSERT_TRUE(people.value()->append().ok());
            ASSERT_TRUE(people.value()->setInteger("IDX", i).ok());
            ASSERT_TRUE(people.value()->setText("FIO", QStringLiteral("Ученик №%1 Ёжиков").arg(i)).ok());
            ASSERT_TRUE(people.value()->setText("SEX", i % 2 ? "м" : "ж").ok());
            // The remainders keep the date valid for any number from 1 up: the month runs from 1
            // to 12 and the day from 1 to 28, which every month has. Patient 5 is born on
            // 2012-06-06.
            ASSERT_TRUE(people.value()->setDate("BIRTHDAY", QDate(2012, 1 + i % 12, 1 + i % 28)).ok());
            ASSERT_TRUE(people.value()->setText("INFO", QStringLiteral("заметка %1").arg(i)).ok());
            ASSERT_TRUE(people.value()->post().ok());
            // Measurements carry the patient's IDX. Their day is 1 + m in February 2026, so
            // perPatient must not exceed 28.
            for (int m = 0; m < perPatient; ++m) {
                ASSERT_TRUE(cal.value()->append().ok());
                ASSERT_TRUE(cal.value()->setInteger("IDX", i).ok());
                ASSERT_TRUE(cal.value()->setDate("DATE", QDate(2026, 2, 1 + m)).ok());
                ASSERT_TRUE(cal.value()->setInteger("CHEST", 10 + m).ok());
                ASSERT_TRUE(cal.value()->setText("RES", "норма").ok());
                ASSERT_TRUE(cal.value()->post().ok());
            }
        }
    }

    void removeFirstPatient() const
    {
        // Only the patient's record is deleted. The measurements stay in their table and are still
        // counted after a restore.
        auto people = dbf::Table::open(data(), tables::peopleDef());
        ASSERT_TRUE(people.ok());
        ASSERT_TRUE(people.value()->first());
        ASSERT_TRUE(people.value()->deleteRecord().ok());
    }

    // The exit backup through the tool; returns the archive's path.
    QString backup() const
    {
        const ToolResult run = tool({"backup"});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        // The tool prints the archive's path on its last line. With no output the result is empty,
        // which is why callers check it before using it.
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

    // Archive names start with the date and time from year down to second, so name order is also
    // time order and the last entry is the newest.
    QStringList archives() const { return QDir(backups()).entryList({"*.zip"}, QDir::Files, QDir::Name); }
};

// Writes a ZIP of the given entries, stored uncompressed so a test can spoil
// its bytes where it wants.
void writeZip(const QString &path, const std::vector<std::pair<QString, QByteArray>> &entries)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    // libzip does not copy a source buffer and reads it only in zip_close, so the bytes must live
    // until then. The 0 passed as the last argument leaves freeing them to this vector.
    std::vector<QByteArray> keep;
    keep.reserve(entries.size());
    for (const auto &[name, bytes] : entries) {
        keep.push_back(bytes);
        zip_source_t *src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const zip_int64_t index = zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        // Stored entries appear in the file byte for byte, which the checksum case relies on to
        // find the table's data.
        ASSERT_EQ(zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(RestoreTexts, CountsTakeTheRussianFormTheNumberAsks)
{
    // The last two digits are looked at first: 11 to 14 take the form for many. Otherwise a last
    // digit of 1 takes the singular, 2 to 4 the form for a few, and the rest the form for many. So
    // 111 goes with 5, while 104 goes with 4 and 1523 with 3. Thousands are set apart in groups of
    // three digits.
    const struct {
        int n;
        const char *patients;
        const char *measurements;
    } cases[] = {
        {0, "0 пациентов", "0 замеров"},
        {1, "1 пациент", "1 замер"},
        {2, "2 пациента", "2 замера"},
        {4, "4 пациента", "4 замера"},
        {5, "5 пациентов", "5 замеров"},
        {11, "11 пациентов", "11 замеров"},
        {12, "12 пациентов", "12 замеров"},
        {14, "14 пациентов", "14 замеров"},
        {21, "21 пациент", "21 замер"},
        {22, "22 пациента", "22 замера"},
        {104, "104 пациента", "104 замера"},
        {111, "111 пациентов", "111 замеров"},
        {1523, "1 523 пациента", "1 523 замера"},
        {4210, "4 210 пациентов", "4 210 замеров"},
        {1000001, "1 000 001 пациент", "1 000 001 замер"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(patientsText(c.n), QString::fromUtf8(c.patients)) << c.n;
        EXPECT_EQ(measurementsText(c.n), QString::fromUtf8(c.measurements)) << c.n;
    }
}

TEST(RestoreTexts, ConfirmationNamesTheMomentAndTheCounts)
{
    ArchiveInfo info;
    info.fileName = "2026-03-12_14-05-09.zip";
    info.moment = momentFromArchiveName(info.fileName);
    info.patients = 1523;
    info.measurements = 4210;
    // The moment is shown without its seconds: 14:05:09 becomes 14:05.
    EXPECT_EQ(confirmationText(info), QStringLiteral("Восстановить данные от 12.03.2026 14:05 (1 523 пациента, "
                                                     "4 210 замеров)? Текущие данные будут сохранены в архив."));
    // The suffix _2 marks another archive of the same second and does not change the moment. A
    // name with anything after .zip, or without a date, gives an invalid moment.
    EXPECT_EQ(momentFromArchiveName("2026-03-12_14-05-09_2.zip"), QDateTime(QDate(2026, 3, 12), QTime(14, 5, 9)));
    EXPECT_FALSE(momentFromArchiveName("2026-03-12_14-05-09.zip.part").isValid());
    EXPECT_FALSE(momentFromArchiveName("копия.zip").isValid());
}

TEST_F(RestoreFolder, RestoresExactlyTheArchivedRecordsAndKeepsTheChangedOnesInTheSafetyArchive)
{
    // Five patients with two measurements each, so the archive holds 5 and 10, the numbers
    // expected from the listing and from the restore below.
    addPatients(1, 5);
    const QString archive = backup();
    ASSERT_FALSE(archive.isEmpty());
    const QString archived = dump();

    // The register changes after the backup.
    addPatients(6, 8, 1);
    removeFirstPatient();
    const QString changed = dump();
    // Without this check a restore that did nothing would pass the comparison further down.
    ASSERT_NE(changed, archived);

    const ToolResult listed = tool({"backups"});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    // One line is printed per archive, with tabs between name, moment, size in bytes, patients and
    // measurements. There is one archive so far, so the whole output is a single line.
    const QStringList fields = listed.out.trimmed().split('\t');
    ASSERT_EQ(fields.size(), 5) << listed.out.toStdString();
    EXPECT_EQ(fields[0], QFileInfo(archive).fileName());
    EXPECT_EQ(QDateTime::fromString(fields[1], "dd.MM.yyyy HH:mm:ss"), momentFromArchiveName(fields[0]));
    EXPECT_EQ(fields[2].toLongLong(), QFileInfo(archive).size());
    EXPECT_EQ(fields[3], "5");
    EXPECT_EQ(fields[4], "10");

    const ToolResult restored = tool({"restore", archive});
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    EXPECT_TRUE(restored.out.contains("Восстановлено: 5 пациентов, 10 замеров")) << restored.out.toStdString();
    EXPECT_EQ(dump(), archived);
    // A finished restore leaves neither the folder beside the data nor the marker nor its lock.
    EXPECT_FALSE(QFileInfo::exists(restoreSideFolder(data())));
    EXPECT_FALSE(QFileInfo::exists(data() + "/" + kRestoreMarker));
    EXPECT_FALSE(QFileInfo::exists(data() + "/Talvis.lock"));

    // The safety archive is the newer one and holds the changed register.
    const QStringList all = archives();
    ASSERT_EQ(all.size(), 2);
    const QString safety = backups() + "/" + all.last();
    EXPECT_TRUE(restored.out.contains(QFileInfo(safety).fileName())) << restored.out.toStdString();
    // The safety archive is also tested by a separate unzip program, so a fault shared by the
    // tool's own writer and reader would not go unseen.
    const ToolResult unzipTest = [&] {
        QProcess unzip;
        unzip.start("unzip", {"-t", safety});
        unzip.waitForFinished();
        return ToolResult{unzip.exitCode(), QString::fromUtf8(unzip.readAllStandardOutput()), {}};
    }();
    EXPECT_EQ(unzipTest.code, 0) << unzipTest.out.toStdString();
    // The changed register has 5 + 3 - 1 = 7 patients and 10 + 3 = 13 measurements, as those of
    // the removed patient are still there.
    const ToolResult back = tool({"restore", safety});
    ASSERT_EQ(back.code, 0) << back.err.toStdString();
    EXPECT_TRUE(back.out.contains("Восстановлено: 7 пациентов, 13 замеров")) << back.out.toStdString();
    EXPECT_EQ(dump(), changed);

    // Newest first.
    const ToolResult again = tool({"backups"});
    const QStringList lines = again.out.split('\n', Qt::SkipEmptyParts);
    // The backup and the two safety archives, one for each restore.
    ASSERT_EQ(lines.size(), 3);
    QStringList names;
    for (const QString &line : lines)
        names << line.section('\t', 0, 0);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    EXPECT_EQ(names, sorted);
}

TEST_F(RestoreFolder, DamagedArchivesAreRefusedWithTheirReasonAndTheDataStayByteForByte)
{
    addPatients(1, 3);
    const QString good = backup();
    ASSERT_FALSE(good.isEmpty());
    // A fourth patient makes the current data differ from every archive below, so data replaced by
    // mistake would show in the snapshot.
    addPatients(4, 4);
    QTemporaryDir work;
    const QString unpacked = work.filePath("good");
    QDir().mkpath(unpacked);
    {
        QProcess unzip;
        unzip.start("unzip", {"-q", good, "-d", unpacked});
        ASSERT_TRUE(unzip.waitForFinished());
        ASSERT_EQ(unzip.exitCode(), 0);
    }
    // The real table files are the raw material for the archives below, so each of those is wrong
    // in one chosen way only.
    const QByteArray patients = readBytes(unpacked + "/patients.dbf");
    const QByteArray memo = readBytes(unpacked + "/patients.dbt");
    const QByteArray cal = readBytes(unpacked + "/caliper.dbf");
    ASSERT_FALSE(patients.isEmpty());

    // Stored entries: spoiling a byte of patients.dbf's data breaks its CRC.
    const QString stored = work.filePath("stored.zip");
    writeZip(stored, {{"patients.dbf", patients}, {"patients.dbt", memo}, {"caliper.dbf", cal}});
    QByteArray wrongCrc = readBytes(stored);
    // Looks for 32 bytes of the table inside the archive; patients.dbf is the first entry, so the
    // first match lies in it. XOR with a value other than zero is sure to change the byte,
    // whatever it was.
    const qsizetype at = wrongCrc.indexOf(patients.mid(40, 32));
    ASSERT_GT(at, 0);
    wrongCrc[at + 5] = char(wrongCrc[at + 5] ^ 0x5a);

    const QByteArray whole = readBytes(good);
    // Each case writes its own damaged archive and names a piece of the message it must cause. In
    // short.zip the checksum fits the shortened bytes, so only a look at the table itself can find
    // the missing end. In climb.zip the patients table is whole, and the entry name alone must
    // lead to refusal.
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        const char *reason;
    } cases[] = {
        {"cut.zip", [&](const QString &p) { writeBytes(p, whole.left(whole.size() / 2)); }, "не читается"},
        {"crc.zip", [&](const QString &p) { writeBytes(p, wrongCrc); }, "контрольная сумма"},
        {"short.zip",
         [&](const QString &p) {
             writeZip(
                 p,
                 {{"patients.dbf", patients.left(patients.size() - 40)}, {"patients.dbt", memo}, {"caliper.dbf", cal}});
         },
         "patients.dbf"},
        {"nopeople.zip",
         [&](const QString &p) {
             writeZip(p, {{"caliper.dbf", cal}});
         },
         "нет таблицы пациентов"},
        {"climb.zip",
         [&](const QString &p) {
             writeZip(p, {{"patients.dbf", patients}, {"../outside.txt", "x"}});
         },
         "недопустимое имя"},
        {"empty.zip", [&](const QString &p) { writeBytes(p, QByteArray()); }, "не читается"},
    };
    // Taken over the whole program folder, so that files left beside the data folder are noticed
    // as well.
    const auto before = snapshot(program());
    const auto backupsBefore = archives();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = work.filePath(c.name);
        c.make(path);
        const ToolResult run = tool({"restore", path});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
        EXPECT_TRUE(snapshot(program()) == before);
        // No safety archive is written for a refused restore, so the archive must be checked
        // before anything else happens.
        EXPECT_EQ(archives(), backupsBefore);
        EXPECT_FALSE(QFileInfo::exists(restoreSideFolder(data())));
        // This is where ../outside.txt would land if it were unpacked into the data folder or one
        // beside it.
        EXPECT_FALSE(QFileInfo::exists(root.filePath("program/outside.txt")));
        EXPECT_FALSE(checkArchive(path).ok());
    }
    // The same refusals show in the listing, beside the good archive.
    for (const char *name : {"cut.zip", "crc.zip"})
        QFile::copy(work.filePath(name),
                    backups() + "/2020-01-0" + QString(name[0] == 'c' && name[1] == 'u' ? "1" : "2") + "_10-00-00.zip");
    // The copies get names from 2020, cut.zip on the 1st and crc.zip on the 2nd, so the good
    // archive comes first. Damaged ones stay in the list, with the reason in problem.
    const QList<ArchiveInfo> listed = listArchives(backups());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_TRUE(listed[0].problem.isEmpty());
    EXPECT_EQ(listed[0].patients, 3);
    EXPECT_FALSE(listed[1].problem.isEmpty());
    EXPECT_FALSE(listed[2].problem.isEmpty());
}

TEST_F(RestoreFolder, RefusedWhileAnotherProcessHoldsTheDataFolder)
{
    addPatients(1, 2);
    const QString archive = backup();
    addPatients(3, 3);
    const QString current = dump();
    // The lock is taken by the test process itself, so the number the tool must name in its
    // message is this process's own.
    DataFolderLock held(data());
    ASSERT_TRUE(held.acquire().ok());
    const ToolResult run = tool({"restore", archive});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QString::number(QCoreApplication::applicationPid()))) << run.err.toStdString();
    held.release();
    EXPECT_EQ(dump(), current);
    // Still only the first backup: the lock is checked before a safety archive is written.
    EXPECT_EQ(archives().size(), 1);
}

TEST_F(RestoreFolder, AnArchiveInsideTheDataFolderOrABackupFolderThereIsRefused)
{
    addPatients(1, 2);
    const QString archive = backup();
    // The archive itself is good, so the refusal can only come from where it lies, in the folder
    // that a restore replaces.
    ASSERT_TRUE(QFile::copy(archive, data() + "/copy.zip"));
    const ToolResult run = tool({"restore", data() + "/copy.zip"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("лежит в папке данных")) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(data() + "/copy.zip"));
}

TEST_F(RestoreFolder, TheNextStartFinishesOrUndoesAnInterruptedRestore)
{
    addPatients(1, 2);
    // The marker inside the data folder decides what the folder beside it means. Without the
    // marker it is an unfinished copy to throw away; with it the swap is done and the folder holds
    // the old data. Either way the data folder itself is kept.
    const QString side = restoreSideFolder(data());

    // Cut before the swap: a half-made copy beside the data folder goes.
    QDir().mkpath(side + "/sub");
    writeBytes(side + "/patients.dbf", "half");
    const auto before = snapshot(data());
    const QString undone = finishInterruptedRestore(data());
    EXPECT_TRUE(undone.contains("данные остались прежними")) << undone.toStdString();
    EXPECT_FALSE(QFileInfo::exists(side));
    EXPECT_TRUE(snapshot(data()) == before);

    // Cut after the swap: the data folder carries the marker; the old data
    // beside it go, the marker last.
    QDir().mkpath(side);
    writeBytes(side + "/patients.dbf", "old");
    // The marker is removed last, so if this clean-up is cut short too, the next start still sees
    // that the swap was done.
    writeBytes(data() + "/" + kRestoreMarker, "a.zip");
    const QString finished = finishInterruptedRestore(data());
    EXPECT_TRUE(finished.contains("завершено")) << finished.toStdString();
    EXPECT_FALSE(QFileInfo::exists(side));
    EXPECT_FALSE(QFileInfo::exists(data() + "/" + kRestoreMarker));

    // With nothing left over the text is empty, so an ordinary start has nothing to report.
    EXPECT_TRUE(finishInterruptedRestore(data()).isEmpty());
}

// A restore killed at every file write or sync it makes (under the data
// folder's parent and the backup folder): the data folder opens with the old
// records or the restored ones, never a mix, and the next writing command
// finishes or undoes the swap.
TEST_F(RestoreFolder, KilledAtAnyMomentLeavesOldOrRestoredDataNeverAMix)
{
    if (!test::seamAvailable())
        GTEST_SKIP() << "fault seam not built";
    addPatients(1, 4);
    const QString archive = backup();
    const QString restoredDump = dump();
    // Makes the current register differ clearly from the archived one, so each dump below can be
    // told to be one or the other.
    addPatients(5, 9, 3);
    removeFirstPatient();
    const QString oldDump = dump();
    // The bytes of both folders before any restore; reset() writes them back so that every kill
    // starts from the same state.
    const auto pristineProgram = snapshot(program());
    const auto pristineBackups = snapshot(backups());
    // The chosen archive lies outside the folders that reset() empties, so one path serves for all
    // runs.
    const QString archiveCopy = root.filePath("chosen.zip");
    ASSERT_TRUE(QFile::copy(archive, archiveCopy));

    const auto reset = [&] {
        QDir(program()).removeRecursively();
        QDir(backups()).removeRecursively();
        // The side folder lies outside what the snapshots cover, so what a killed run left there
        // must be removed separately.
        QDir(restoreSideFolder(data())).removeRecursively();
        for (const auto &[name, bytes] : pristineProgram) {
            QDir().mkpath(QFileInfo(program() + "/" + name).absolutePath());
            writeBytes(program() + "/" + name, bytes);
        }
        for (const auto &[name, bytes] : pristineBackups) {
            QDir().mkpath(backups());
            writeBytes(backups() + "/" + name, bytes);
        }
    };

    // No point of failure is set yet, so this run only counts the operations below root. The count
    // tells where kills can be placed.
    test::SeamFault count;
    count.watchedDir = root.path();
    QProcessEnvironment env = environment();
    const test::SeamRun clean = test::runWithSeam(kTool, {"restore", archiveCopy}, count, env, root.path());
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    // A very low count would mean that the seam does not see the tool's writes, and the loop would
    // prove little.
    ASSERT_GT(clean.counted, 5);

    // Set only after the clean run, so it acts on the runs in the loop alone.
    env.insert("TALVIS_FAULT_KILL", "1");
    int oldSeen = 0, restoredSeen = 0, emptyLocks = 0;
    for (long at : test::faultPoints(clean.counted, 60)) {
        SCOPED_TRACE(at);
        reset();
        test::SeamFault kill = count;
        kill.failAt = at;
        const test::SeamRun killed = test::runWithSeam(kTool, {"restore", archiveCopy}, kill, env, root.path());
        // The tool must not have succeeded, or the kill would have missed it.
        EXPECT_NE(killed.exitCode, 0);
        // Killed while its lock file was being written, the tool leaves an
        // empty lock no process name can be read from; the lock treats it as
        // held (a matter of the lock, not of the restore), so it goes here.
        const QString lockFile = data() + "/" + DataFolderLock::kLockName;
        if (QFileInfo::exists(lockFile) && QFileInfo(lockFile).size() == 0) {
            ++emptyLocks;
            QFile::remove(lockFile);
        }
        // Looked up before the next command, which removes the marker. A marker means the swap is
        // done, so only the restored data will do. Without one both states are possible, as the
        // kill may have come before the swap or after the marker was removed.
        const bool swapped = QFileInfo::exists(data() + "/" + kRestoreMarker);
        const QString now = dump();
        EXPECT_TRUE(now == oldDump || now == restoredDump) << now.toStdString();
        if (swapped) {
            EXPECT_EQ(now, restoredDump);
        }

        // The next writing command puts things in order first.
        const ToolResult next = tool({"export", root.filePath("out.csv")});
        EXPECT_EQ(next.code, 0) << next.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(restoreSideFolder(data())));
        EXPECT_FALSE(QFileInfo::exists(data() + "/" + kRestoreMarker));
        EXPECT_EQ(dump(), now);
        (now == oldDump ? oldSeen : restoredSeen)++;
    }
    // Kills fell on both sides of the swap.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(restoredSeen, 0);
    EXPECT_LE(emptyLocks, 1);
}

namespace {

// Lists all ordinary files, not only archives, so the test also sees whether others were touched.
QStringList zipNames(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

} // namespace

TEST(BackupRetention, KeepsTheNewestNAndNeverTheOneJustWritten)
{
    // Sorted from old to new. A dot sorts before an underscore, so the _2 archive of the same
    // second follows the first one.
    const QStringList archives = {"2026-01-01_08-00-00.zip", "2026-01-02_08-00-00.zip", "2026-01-02_08-00-00_2.zip",
                                  "2026-01-03_08-00-00.zip", "2026-01-04_08-00-00.zip"};
    // 0 keeps everything, as does a number above the count of archives. The archive just written
    // takes one of the places: with 2 kept and the older one of 2 January just written, only the
    // newest other archive stays beside it.
    const struct {
        int keep;
        const char *justWritten;
        QStringList left;
    } cases[] = {
        {0, "2026-01-04_08-00-00.zip", archives},
        {2, "2026-01-04_08-00-00.zip", {"2026-01-03_08-00-00.zip", "2026-01-04_08-00-00.zip"}},
        {3,
         "2026-01-04_08-00-00.zip",
         {"2026-01-02_08-00-00_2.zip", "2026-01-03_08-00-00.zip", "2026-01-04_08-00-00.zip"}},
        {9, "2026-01-04_08-00-00.zip", archives},
        // An archive written under an older name (a clock set back, a name
        // freed in the same second) is the newest all the same.
        {1, "2026-01-01_08-00-00.zip", {"2026-01-01_08-00-00.zip"}},
        {2, "2026-01-02_08-00-00.zip", {"2026-01-02_08-00-00.zip", "2026-01-04_08-00-00.zip"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keep);
        QTemporaryDir folder;
        for (const QString &name : archives)
            writeBytes(folder.filePath(name), "zip");
        // Not archives of this program: never touched.
        for (const char *other : {"notes.zip", "2026-01-01_07-00-00.zip.part", "readme.txt"})
            writeBytes(folder.filePath(other), "x");
        // The returned list holds what could not be deleted, so it must be empty here.
        const QStringList problems = BackupWriter::pruneArchives(folder.path(), c.keep, folder.filePath(c.justWritten));
        EXPECT_TRUE(problems.isEmpty()) << problems.join(' ').toStdString();
        QStringList expected = c.left;
        expected << "2026-01-01_07-00-00.zip.part"
                 << "notes.zip"
                 << "readme.txt";
        expected.sort();
        EXPECT_EQ(zipNames(folder.path()), expected);
    }
}

TEST(BackupRetention, TheSettingTravelsThroughTheSettingsFile)
{
    QTemporaryDir folder;
    const SettingsFile file(folder.filePath("caliper.ini"), folder.filePath("Postavka.ini"));
    ASSERT_TRUE(file.write("Школа", "ttyS0", false, 3).ok());
    // The line is looked for together with the line breaks on both sides, in the code page of the
    // file, so neither a longer line nor UTF-8 text would match.
    EXPECT_TRUE(
        readBytes(folder.filePath("caliper.ini")).contains("\r\n" + cp1251::encode(u"Хранить архивов = 3") + "\r\n"));
    EXPECT_EQ(file.read({"ttyS0"}).keepBackups, 3);
    EXPECT_EQ(file.read({"ttyS0"}).nameOffice, QStringLiteral("Школа"));
    // 0 keeps all and leaves the file as it always was.
    ASSERT_TRUE(file.write("Школа", "ttyS0", false, 0).ok());
    EXPECT_EQ(readBytes(folder.filePath("caliper.ini")),
              cp1251::encode(SettingsFile::fileLines("Школа", "ttyS0", false).join("\r\n") + "\r\n"));
    // A file without the line gives no value at all, unlike the lines below.
    EXPECT_FALSE(file.read({"ttyS0"}).keepBackups.has_value());
    // A line whose value is negative, not a number or empty counts as 0, which keeps all archives,
    // so a typing error deletes nothing.
    for (const char *odd : {"-2", "много", ""}) {
        test::writeCp1251(folder.filePath("caliper.ini"),
                          QStringLiteral("[Общие настройки]\r\nХранить архивов = %1\r\n").arg(QString::fromUtf8(odd)));
        EXPECT_EQ(file.read({}).keepBackups, 0) << odd;
    }
}

// The exit backup from the command line keeps as many archives as the
// settings file says; the program's folder is also its working folder here.
TEST(BackupRetention, TheToolBackupKeepsTheNewestN)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath("Data"));
    QDir().mkpath(root.filePath("xdg"));
    // Two archives are to be kept. The settings file lies in the data folder and, like the
    // archives' names, is read by the tool itself.
    test::writeCp1251(root.filePath("Data/caliper.ini"), "[Общие настройки]\r\nХранить архивов = 2\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TALVIS_PROGRAM_DIR", root.path());
    env.insert("XDG_CONFIG_DIRS", root.filePath("xdg"));
    // An old archive of another day goes first.
    QDir().mkpath(root.filePath("Backup"));
    writeBytes(root.filePath("Backup/2001-01-01_00-00-00.zip"), "old");
    QStringList written;
    // The first run leaves the archive from 2001 and its own, two in all; the second pushes the
    // old one out, and each later run drops the oldest of its predecessors. Runs may fall within
    // the same second, so their order by name is not relied on, only that the one just written is
    // there.
    for (int i = 0; i < 4; ++i) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root.path());
        process.start(kTool, {"backup"});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        written << QFileInfo(QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).last())
                       .fileName();
        const QStringList left = zipNames(root.filePath("Backup"));
        EXPECT_TRUE(left.contains(written.last()));
        EXPECT_LE(left.size(), 2) << left.join(" ").toStdString();
    }
    const QStringList left = zipNames(root.filePath("Backup"));
    // Exactly two at the end, so pruning does not delete more than it has to.
    EXPECT_EQ(left.size(), 2);
    EXPECT_TRUE(left.contains(written.last()));
    EXPECT_FALSE(left.contains("2001-01-01_00-00-00.zip"));
}
