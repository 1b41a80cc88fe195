// Writes that fail part way, at every point a run makes them: each failing
// record, memo, header, index or settings write (and each failing sync or
// read) is reported with a Russian message naming the file and the system's
// reason, and what was stored before stays readable and whole.
#include "platform/dbf/Table.h"
#include "register/Tables.h"
#include "shell/settings/SettingsFile.h"
#include "support/FaultSeam.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::test;

namespace {

// Records 1 to 3 exist before a run starts, so a new record is one numbered above this.
const int kStored = 3;
// The files put back before a run. A file the register gains must be listed here, or one run's
// damage would carry over into the next.
const char *const kFiles[] = {"patients.dbf", "patients.dbt", "patients.mdx"};

// Both the record number and the size go into the text, so a memo that belongs to another record,
// or is cut short, compares unequal.
QString memoText(int i, int size) { return QStringLiteral("Запись %1: ").arg(i) + QString(size, QChar(u'ё')); }
// Zero-filled to five digits: record 7 is Пациент 00007. The checks also use it for records the
// child process adds, so the child has to name its patients the same way.
QString nameOf(int i) { return QStringLiteral("Пациент %1").arg(i, 5, 10, QChar(u'0')); }

// A file that cannot be opened gives the same empty result as an empty file, so a comparison with
// known contents fails in either case.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertions return from this helper only; a caller carries on after a failure, which is still
// recorded.
void putBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A register of kStored patients with memos, kept as bytes to start every run from.
class FaultRegister {
public:
    // Builds the register once through the table itself and keeps the bytes of its files, which
    // makes each later restore a plain copy. Memo sizes of 100, 200 and 300 filler letters keep
    // the three records distinct.
    FaultRegister()
    {
        auto opened = dbf::Table::open(folder(), tables::peopleDef());
        EXPECT_TRUE(opened.ok()) << opened.message().toStdString();
        dbf::Table &t = *opened.value();
        for (int i = 1; i <= kStored; ++i) {
            EXPECT_TRUE(t.append().ok());
            EXPECT_TRUE(t.setInteger("IDX", i).ok());
            EXPECT_TRUE(t.setText("FIO", nameOf(i)).ok());
            EXPECT_TRUE(t.setText("INFO", memoText(i, 100 * i)).ok());
            EXPECT_TRUE(t.post().ok());
        }
        // Closes the table before its files are read, so that the kept bytes are those of a
        // finished register and no open table stands behind the files the child process works on.
        opened.value().reset();
        for (const char *name : kFiles)
            pristine_[name] = bytesOf(file(name));
    }
    QString folder() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Truncates and rewrites the listed files but removes nothing else from the folder.
    void restore() const
    {
        for (auto it = pristine_.begin(); it != pristine_.end(); ++it)
            putBytes(file(it.key()), it.value());
    }

private:
    // Owns the folder: it is deleted together with this object, so tables opened on it must be
    // closed first.
    QTemporaryDir dir_;
    QMap<QString, QByteArray> pristine_;
};

// The register after a failed run: opens, counts the stored records and at
// most the one whose write failed, each whole with its memo, every tag
// listing them all. memoOf(i) gives the memo record i may hold.
void expectWhole(const QString &folder, int stored, const std::function<QStringList(int)> &memosOf,
                 const std::string &label)
{
    auto opened = dbf::Table::open(folder, tables::peopleDef());
    ASSERT_TRUE(opened.ok()) << label << ": " << opened.message().toStdString();
    dbf::Table &t = *opened.value();
    const int count = t.exactCount();
    // One record more is allowed because a write can reach the file and the step after it fail,
    // before the child reports the record as stored. With 5 reported, 5 or 6 may be found, and the
    // sixth must be whole too.
    EXPECT_TRUE(count == stored || count == stored + 1)
        << label << ": " << count << " records, " << stored << " stored";
    // Reads the extra record along with the others, so memosOf has to give an answer for stored +
    // 1 as well.
    for (int i = 1; i <= count; ++i) {
        ASSERT_TRUE(t.goTo(quint32(i))) << label;
        EXPECT_EQ(t.text("FIO"), nameOf(i)) << label << " record " << i;
        EXPECT_TRUE(memosOf(i).contains(t.text("INFO")))
            << label << " record " << i << " memo of " << t.text("INFO").size() << " characters";
    }
    // Counting through each index tag must give the same number as the count taken before, so an
    // entry missing from an index or left over in it shows up.
    for (const char *tag : {"I", "F"}) {
        ASSERT_TRUE(t.setIndexTag(tag).ok());
        EXPECT_EQ(t.exactCount(), count) << label << " tag " << tag;
    }
}

// A run either reports the failure in Russian, or the failing operation
// came after everything was safely stored (the extra sync Qt makes when it
// puts a new file in place, and ignores the result of) and the run's work
// is complete; the callers check the stored data in both cases.
void expectRussianFailure(const SeamRun &run, const std::string &label)
{
    if (run.exitCode == 0)
        return;
    // The child ends with 1 for a failure it noticed and reported; a crash or another ending gives
    // a different code and fails here.
    EXPECT_EQ(run.exitCode, 1) << label << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Не удалось"))) << label << ": " << run.err.toStdString();
    // Either reason is accepted, without matching it to the error the run was given.
    EXPECT_TRUE(run.err.contains(QStringLiteral("нет места на диске"))
                || run.err.contains(QStringLiteral("ошибка ввода-вывода")))
        << label << ": " << run.err.toStdString();
}

// Counts the lines in which the child reports a finished record. The word followed by a blank must
// not occur elsewhere in the child's output, or records would be expected that were never written.
int storedLines(const QString &out) { return int(out.count(QStringLiteral("stored "))); }

} // namespace

TEST(FaultInjection, EveryFailingWriteOfNewRecordsKeepsTheRegisterWhole)
{
    // Without the seam no operation can be made to fail, so the test is skipped rather than passed
    // without having checked anything.
    if (!seamAvailable())
        GTEST_SKIP() << "the fault seam is not built";
    struct Case {
        const char *label;
        int memo; // characters per new memo: none, one block, several
        const char *errnoName;
        const char *ops;
    } const cases[] = {
        {"no memo, disk full", 0, "ENOSPC", "write,sync"},
        {"one-block memos, disk full", 200, "ENOSPC", "write,sync"},
        {"long memos, device error", 1500, "EIO", "write,sync"},
    };
    for (const Case &c : cases) {
        FaultRegister reg;
        // The 0 means that nothing fails, so the first run only counts the operations. The same
        // object is then reused with a failing point filled in.
        SeamFault fault{reg.folder(), 0, QString::fromLatin1(c.ops), QString::fromLatin1(c.errnoName)};
        const QStringList args = {QStringLiteral("append"), reg.folder(), QStringLiteral("4"), QString::number(c.memo)};
        const SeamRun clean = runWithSeam(faultChild(), args, fault);
        ASSERT_EQ(clean.exitCode, 0) << c.label << ": " << clean.err.toStdString();
        // Guards the loop below: if the seam saw hardly any operations, the test would go through
        // few points and prove little.
        ASSERT_GT(clean.counted, 8) << c.label;
        for (long n : faultPoints(clean.counted)) {
            const std::string label = std::string(c.label) + ", failing from operation " + std::to_string(n);
            // Needed before the first failing run as well, because the counting run has already
            // added its four records.
            reg.restore();
            fault.failAt = n;
            const SeamRun run = runWithSeam(faultChild(), args, fault);
            expectRussianFailure(run, label);
            // Three old records plus those reported: two lines of output mean at least 5 must be
            // found.
            const int stored = kStored + storedLines(run.out);
            if (run.exitCode == 0) {
                // A run that claims success must have stored all four new records, which makes 7.
                EXPECT_EQ(stored, kStored + 4) << label;
            }
            expectWhole(
                reg.folder(), stored,
                [&](int i) {
                    // Old records keep their own memo, new ones have the memo of the case, and
                    // with size 0 the field must read as empty text. A single allowed value means
                    // that a record with a missing or partial memo is a failure.
                    return QStringList{i <= kStored ? memoText(i, 100 * i) : c.memo ? memoText(i, c.memo) : QString()};
                },
                label);
        }
    }
}

// Records appended in blocks, a write failing anywhere: the table the writer
// still holds reads exactly the records its file counts, and they open whole.
TEST(FaultInjection, AFailingBlockOfNewRecordsLeavesTheTableAsItsFileHoldsIt)
{
    if (!seamAvailable())
        GTEST_SKIP() << "the fault seam is not built";
    FaultRegister reg;
    // The table in memory is made just to learn the record length, without touching the register's
    // files.
    const int recordLength = dbf::Table::createInMemory(tables::peopleDef())->layout().recordLength;
    // Multiplied before dividing, so the records cover the bytes of three blocks taken together.
    // The 7 extra leave the last block partly filled, and a partly filled block has to be written
    // out too.
    const int count = int(3 * dbf::Table::kAppendBlockBytes / recordLength) + 7; // three blocks and some
    SeamFault fault{reg.folder(), 0, QStringLiteral("write,sync"), QStringLiteral("ENOSPC")};
    const QStringList args = {QStringLiteral("blocks"), reg.folder(), QString::number(count)};
    const SeamRun clean = runWithSeam(faultChild(), args, fault);
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    ASSERT_GT(clean.counted, 4);
    for (long n : faultPoints(clean.counted)) {
        const std::string label = "failing from operation " + std::to_string(n);
        reg.restore();
        fault.failAt = n;
        const SeamRun run = runWithSeam(faultChild(), args, fault);
        expectRussianFailure(run, label);
        const int stored = kStored + storedLines(run.out);
        // The count for a successful run; after a failure it is replaced by what the child says
        // its table still holds.
        int held = kStored + count;
        if (run.exitCode != 0) {
            // After a failure the child compares its open table with the records it should have
            // and prints the number that agree. A missing line means that check did not succeed.
            const QRegularExpressionMatch agrees = QRegularExpression(QStringLiteral("agrees (\\d+)")).match(run.out);
            ASSERT_TRUE(agrees.hasMatch()) << label << ": " << run.out.toStdString();
            held = agrees.captured(1).toInt();
        }
        // Fewer than reported is allowed, since appended records are gathered in blocks and a
        // failing block takes its records with it. Fewer than the three old ones is not.
        EXPECT_LE(held, stored) << label;
        EXPECT_GE(held, kStored) << label;
        auto opened = dbf::Table::open(reg.folder(), tables::peopleDef());
        ASSERT_TRUE(opened.ok()) << label << ": " << opened.message().toStdString();
        dbf::Table &t = *opened.value();
        // Must be fatal, because the loop below reads records up to this number.
        ASSERT_EQ(int(t.physicalCount()), held) << label << ": the file counts what the table held";
        for (int i = 1; i <= held; ++i) {
            // Record i carries IDX i, so a gap, a repeated record or a block written at the wrong
            // place is noticed at once.
            ASSERT_EQ(t.integerAt(quint32(i), "IDX"), qint64(i)) << label << " record " << i;
            ASSERT_EQ(t.textAt(quint32(i), "FIO"), nameOf(i)) << label << " record " << i;
        }
    }
}

TEST(FaultInjection, AFailingMemoReplacementKeepsTheOldMemoOrTheNew)
{
    if (!seamAvailable())
        GTEST_SKIP() << "the fault seam is not built";
    FaultRegister reg;
    // Just the folder is given; which operations fail and with what error is left to the defaults.
    SeamFault fault{reg.folder()};
    const QStringList args = {QStringLiteral("memo"), reg.folder(), QStringLiteral("2000")};
    const SeamRun clean = runWithSeam(faultChild(), args, fault);
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    for (long n : faultPoints(clean.counted)) {
        const std::string label = "failing from operation " + std::to_string(n);
        reg.restore();
        fault.failAt = n;
        const SeamRun run = runWithSeam(faultChild(), args, fault);
        expectRussianFailure(run, label);
        expectWhole(
            reg.folder(), kStored,
            [&run](int i) {
                // The child replaces the memo of record 1, so the others must be exactly as they
                // were.
                if (i != 1)
                    return QStringList{memoText(i, 100 * i)};
                // After success only the new memo will do. After a failure either is accepted,
                // depending on whether the record already pointed to the new text, but a mixture
                // or an empty memo is not.
                return run.exitCode == 0 ? QStringList{memoText(1, 2000)}
                                         : QStringList{memoText(1, 100), memoText(1, 2000)};
            },
            label);
    }
}

TEST(FaultInjection, FailingReadsAtOpenAreReportedAndWriteNothing)
{
    if (!seamAvailable())
        GTEST_SKIP() << "the fault seam is not built";
    FaultRegister reg;
    // The table and memo files: every failing read stops the open with a message.
    QFile::remove(reg.file("patients.mdx"));
    // The state to compare with is taken here and not restored inside the loop, so a change made
    // by one run would still be seen in the next.
    const QByteArray table = bytesOf(reg.file("patients.dbf"));
    const QByteArray memos = bytesOf(reg.file("patients.dbt"));
    SeamFault fault{reg.folder(), 0, QStringLiteral("read"), QStringLiteral("EIO")};
    // Adding no records leaves opening the table as the run's work, so the counted reads are those
    // of the open.
    const QStringList args = {QStringLiteral("append"), reg.folder(), QStringLiteral("0"), QStringLiteral("0")};
    const SeamRun clean = runWithSeam(faultChild(), args, fault);
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    ASSERT_GT(clean.counted, 2);
    // Goes through each counted read in turn instead of a choice of points.
    for (long n = 1; n <= clean.counted; ++n) {
        const std::string label = "failing from read " + std::to_string(n);
        // The index is removed again because a run may have written a new one. If it were present,
        // a failing read could fall on the index, which does not stop the open, and the expected
        // exit code would be wrong.
        QFile::remove(reg.file("patients.mdx"));
        fault.failAt = n;
        const SeamRun run = runWithSeam(faultChild(), args, fault);
        EXPECT_EQ(run.exitCode, 1) << label << ": " << run.err.toStdString();
        // The shortened name matches both patients.dbf and patients.dbt, as the failing read may
        // fall on either.
        EXPECT_TRUE(run.err.contains(QStringLiteral("patients.db"))) << label << ": " << run.err.toStdString();
        EXPECT_EQ(bytesOf(reg.file("patients.dbf")), table) << label;
        EXPECT_EQ(bytesOf(reg.file("patients.dbt")), memos) << label;
    }
    // An index file that cannot be read is not trusted: it is written anew.
    reg.restore();
    const QByteArray index = bytesOf(reg.file("patients.mdx"));
    // The fault is aimed at the index file alone and starts with its first read, so the table and
    // memo files are read as usual.
    const SeamRun unreadable =
        runWithSeam(faultChild(), args, {reg.file("patients.mdx"), 1, QStringLiteral("read"), QStringLiteral("EIO")});
    EXPECT_EQ(unreadable.exitCode, 0) << unreadable.err.toStdString();
    // The index written anew from the table must equal, byte for byte, the one that grew as the
    // records were added.
    EXPECT_EQ(bytesOf(reg.file("patients.mdx")), index);
    expectWhole(
        reg.folder(), kStored, [](int i) { return QStringList{memoText(i, 100 * i)}; }, "after the index read failed");
}

TEST(FaultInjection, AFailingSettingsWriteKeepsTheOldFile)
{
    if (!seamAvailable())
        GTEST_SKIP() << "the fault seam is not built";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Caliper.ini"));
    ASSERT_TRUE(
        SettingsFile(path, QString()).write(QStringLiteral("Старая школа"), QStringLiteral("ttyUSB0"), false).ok());
    // The old contents are taken from a file written by the settings code itself, so they are a
    // complete settings file and not an invented text.
    const QByteArray before = bytesOf(path);
    SeamFault fault{dir.path()};
    const QStringList args = {QStringLiteral("settings"), path};
    const SeamRun clean = runWithSeam(faultChild(), args, fault);
    ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    const QByteArray after = bytesOf(path);
    // If the old and new contents were equal, the checks below could not tell a kept file from a
    // replaced one.
    ASSERT_NE(after, before);
    for (long n = 1; n <= clean.counted; ++n) {
        // Each run starts from the old contents, since a successful one leaves the new ones
        // behind.
        putBytes(path, before);
        fault.failAt = n;
        const SeamRun run = runWithSeam(faultChild(), args, fault);
        if (run.exitCode == 0) {
            // Success is possible when the failing operation comes after the new file is in place;
            // the contents must then be complete.
            EXPECT_EQ(bytesOf(path), after) << "failing from operation " << n;
        } else {
            EXPECT_EQ(run.exitCode, 1) << "failing from operation " << n;
            // The user sees this one message whichever operation failed. It is compared whole,
            // with just the surrounding white space removed.
            EXPECT_EQ(run.err.trimmed(), SettingsFile::writeFailedMessage()) << "failing from operation " << n;
            // There is no middle state: a failed run leaves the old bytes untouched, not a
            // shortened or half-written file.
            EXPECT_EQ(bytesOf(path), before) << "failing from operation " << n;
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Caliper.ini")})
            << "no temporary file left behind, operation " << n;
    }
}
