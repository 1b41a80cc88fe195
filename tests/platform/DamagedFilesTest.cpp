// Damaged table files of both flavours, memo files and index files, made in
// code from a sound file set: every way of opening them (the program's
// Table::open, Table::openFile for foreign tables, talvis-tool dump) refuses
// them with a message naming the file and the fault, never crashes or hangs,
// and never writes to them.
#include "TableTestSupport.h"

#include "platform/dbf/OpenAhead.h"
#include "platform/dbf/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// Where the header parts of one flavour lie.
struct Flavour {
    // Used only as the prefix of failure labels; nothing is looked up by it.
    const char *name;
    TableDef def;
    // Bytes before the first field descriptor. Descriptor i starts at headerSize + descriptorSize
    // * i, so the third one (i = 2) of a level 7 table is at 68 + 48 * 2 = 164.
    int headerSize;
    int descriptorSize;
    int typeAt;   // within a descriptor
    int lengthAt; // within a descriptor
    QString firstField;
};

// Damage entries keep pointers to these two constants instead of copies, so they have to live as
// long as the lists damages() returns.
const Flavour kLevel7{"level 7", peopleLikeDef(), 68, 48, 32, 33, QStringLiteral("IDX")};
const Flavour kFoxPro{"FoxPro", measureLikeDef(), 32, 32, 11, 16, QStringLiteral("IDX")};

// Drops the folder and the extension, so the names of the table, memo and index files can be built
// from one stem.
QString baseName(const TableDef &def) { return QFileInfo(def.fileName).completeBaseName(); }

// A sound file set of two records (the first with a memo where the table has one).
void writeSoundSet(const QString &folder, const Flavour &f)
{
    // The open makes the files in an empty folder, and t closes them on return, before a caller
    // reads them. The ASSERT leaves this helper only, not the test that called it.
    auto t = Table::open(folder, f.def);
    ASSERT_TRUE(t.ok()) << t.message().toStdString();
    // Only the level 7 table gets a memo. Record 1 points to it and record 2 has none, so there is
    // one memo, in block 1, and the memo damages below count on that place.
    if (f.def.level == TableLevel::DBase7) {
        appendRecord(*t.value(), {{"FIO", "a"}, {"INFO", QStringLiteral("примечание")}}, 1);
        appendRecord(*t.value(), {{"FIO", "b"}}, 2);
    } else {
        appendRecord(*t.value(), {{"RES", "a"}}, 1);
        appendRecord(*t.value(), {{"RES", "b"}}, 2);
    }
}

// TALVIS_BINARY_DIR must be defined by the build as a string literal, since it is joined to the
// rest of the path as adjacent literals.
QString toolPath() { return QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"); }

// One way to spoil a sound set, together with the refusal it must bring. makeDamaged() applies the
// first half and expectRefusal() checks the second.
struct Damage {
    const char *what;
    const Flavour *flavour;
    // Works on copies in memory, which makeDamaged() then writes back. A table without a memo file
    // has no block to write to in dbt, so damages that index into dbt are for level 7 only.
    std::function<void(QByteArray &dbf, QByteArray &dbt, const Flavour &f)> apply;
    QString fault;       // the part of the message that names the fault
    QString namedFile{}; // the file the message names: the table unless given
};

// The header length at byte 8 is also the offset of the first record, which is how the memo
// damages find the bytes of record 1.
quint16 headerLength(const QByteArray &dbf) { return qFromLittleEndian<quint16>(dbf.constData() + 8); }
// Counts the deletion flag byte as well as the fields. Read it before the header is overwritten,
// as the cases below do.
quint16 recordLength(const QByteArray &dbf) { return qFromLittleEndian<quint16>(dbf.constData() + 10); }
// Gives a writable pointer into the array, good only until the array is resized. The index is not
// checked and must be that of a field the table has.
char *descriptor(QByteArray &dbf, const Flavour &f, int i) { return dbf.data() + f.headerSize + f.descriptorSize * i; }

// Each entry breaks one thing, and its fault text must match the check that should catch it. Where
// one change upsets several checks, the text also fixes which of them has to speak first.
QList<Damage> damages()
{
    QList<Damage> list;
    // These cases touch only the parts both flavours have, so they run once for each, with the
    // offsets taken from Flavour.
    for (const Flavour *f : {&kLevel7, &kFoxPro}) {
        // The truncations and false lengths test the reader's bounds. Cutting at 20 leaves less
        // than either fixed header; cutting one descriptor plus 5 bytes in leaves 121 bytes for
        // level 7 and 69 for FoxPro. The cut record loses more than half its bytes while the
        // header still counts 2, so the message must give both numbers. A zeroed field length also
        // spoils the record length's sum, yet the field is what must be named. Field numbers in
        // messages start from 1, descriptor indexes from 0.
        list += {
            {"cut inside the header", f, [](QByteArray &d, QByteArray &, const Flavour &) { d.truncate(20); },
             QStringLiteral("файл короче заголовка")},
            {"cut inside the descriptors", f,
             [](QByteArray &d, QByteArray &, const Flavour &fl) { d.truncate(fl.headerSize + fl.descriptorSize + 5); },
             QStringLiteral("файл короче заголовка")},
            {"last record cut", f,
             [](QByteArray &d, QByteArray &, const Flavour &) { d.chop(1 + recordLength(d) / 2); },
             QStringLiteral("файл обрезан: записей по заголовку 2, в файле места на 1")},
            {"record count far beyond the file", f,
             [](QByteArray &d, QByteArray &, const Flavour &) { qToLittleEndian<quint32>(0xFFFFFFFFu, d.data() + 4); },
             QStringLiteral("файл обрезан: записей по заголовку 4294967295")},
            {"header length past the end", f,
             [](QByteArray &d, QByteArray &, const Flavour &) { qToLittleEndian<quint16>(65535, d.data() + 8); },
             QStringLiteral("файл короче заголовка")},
            {"header length shorter than one descriptor", f,
             [](QByteArray &d, QByteArray &, const Flavour &) { qToLittleEndian<quint16>(12, d.data() + 8); },
             QStringLiteral("неверная длина заголовка (12)")},
            {"header length ends inside the descriptors", f,
             [](QByteArray &d, QByteArray &, const Flavour &fl) {
                 // Room for the first descriptor and one byte of the second: 68 + 48 + 1 = 117 for
                 // level 7, 32 + 32 + 1 = 65 for FoxPro. The reader must notice that the second
                 // one does not fit before it reads it.
                 qToLittleEndian<quint16>(quint16(fl.headerSize + fl.descriptorSize + 1), d.data() + 8);
             },
             QStringLiteral("описание поля выходит за заголовок")},
            {"record length larger than the fields", f,
             [](QByteArray &d, QByteArray &, const Flavour &) {
                 // The fields stay as they are, so their lengths plus the flag byte come to three
                 // less than the header now says.
                 qToLittleEndian<quint16>(recordLength(d) + 3, d.data() + 10);
             },
             QStringLiteral("не соответствует полям")},
            {"record length zero", f,
             [](QByteArray &d, QByteArray &, const Flavour &) { qToLittleEndian<quint16>(0, d.data() + 10); },
             QStringLiteral("неверная длина записи (0)")},
            {"field of length zero", f,
             [](QByteArray &d, QByteArray &, const Flavour &fl) { descriptor(d, fl, 0)[fl.lengthAt] = 0; },
             QStringLiteral("неверная длина поля IDX")},
            {"field without a name", f,
             [](QByteArray &d, QByteArray &, const Flavour &fl) { memset(descriptor(d, fl, 0), 0, 10); },
             QStringLiteral("поле 1 без имени")},
            {"field name with a control character", f,
             [](QByteArray &d, QByteArray &, const Flavour &fl) { descriptor(d, fl, 1)[1] = '\x07'; },
             QStringLiteral("недопустимое имя поля 2")},
            {"field name in Cyrillic", f,
             [](QByteArray &d, QByteArray &, const Flavour &fl) { descriptor(d, fl, 0)[0] = '\xC8'; },
             QStringLiteral("недопустимое имя поля 1")},
            {"unknown field type", f,
             [](QByteArray &d, QByteArray &, const Flavour &fl) { descriptor(d, fl, 0)[fl.typeAt] = 'Q'; },
             QStringLiteral("неизвестный тип поля IDX")},
            {"no field at all", f, [](QByteArray &d, QByteArray &, const Flavour &fl) { d[fl.headerSize] = 0x0D; },
             QStringLiteral("нет ни одного поля")},
            {"unknown version", f, [](QByteArray &d, QByteArray &, const Flavour &) { d[0] = char(0x41); },
             QStringLiteral("неизвестная версия файла 0x41")},
        };
    }
    const QString dbt = QStringLiteral("people.dbt");
    // These need a date field or a memo file, so they use level 7. In record 1 the INFO pointer
    // follows the flag byte and 36 bytes of other fields, hence headerLength + 1 + 36; it is ten
    // characters wide, and a replacement of ten keeps the file's size. Memo blocks are 512 bytes,
    // so block 1 starts at 512 with its length at 512 + 4. Faults in the memo file's own header
    // name people.dbt; a bad pointer or memo length is reported against the table that refers to
    // it.
    list += {
        {"date field of impossible length", &kLevel7,
         [](QByteArray &d, QByteArray &, const Flavour &fl) { descriptor(d, fl, 2)[fl.lengthAt] = 3; },
         QStringLiteral("неверная длина поля BORN")},
        {"integer field of impossible length", &kLevel7,
         [](QByteArray &d, QByteArray &, const Flavour &fl) { descriptor(d, fl, 0)[fl.lengthAt] = 9; },
         QStringLiteral("неверная длина поля IDX")},
        {"memo pointer past the memo file", &kLevel7,
         [](QByteArray &d, QByteArray &, const Flavour &) { d.replace(headerLength(d) + 1 + 36, 10, "      9999"); },
         QStringLiteral("запись 1, поле INFO: ссылка на блок 9999 вне файла примечаний")},
        {"memo pointer that is no number", &kLevel7,
         [](QByteArray &d, QByteArray &, const Flavour &) { d.replace(headerLength(d) + 1 + 36, 10, "  1x2     "); },
         QStringLiteral("неверная ссылка на примечание")},
        {"memo length past the memo file", &kLevel7,
         [](QByteArray &, QByteArray &m, const Flavour &) { qToLittleEndian<quint32>(0x7FFFFFFF, m.data() + 512 + 4); },
         QStringLiteral("длина примечания в блоке 1 выходит за файл")},
        {"memo file cut inside its header", &kLevel7,
         [](QByteArray &, QByteArray &m, const Flavour &) { m.truncate(10); }, QStringLiteral("файл короче заголовка"),
         dbt},
        {"memo file cut before the memo", &kLevel7,
         [](QByteArray &, QByteArray &m, const Flavour &) { m.truncate(512); },
         QStringLiteral("ссылка на блок 1 вне файла примечаний")},
        {"memo block length impossible", &kLevel7,
         [](QByteArray &, QByteArray &m, const Flavour &) { qToLittleEndian<quint16>(7, m.data() + 20); },
         QStringLiteral("неверная длина блока 7"), dbt},
    };
    return list;
}

// Holds the bytes as they were after the damage, so that expectUntouched() can compare them with
// the files. The folder is deleted together with the set, which must therefore outlive every
// opening of its files.
struct DamagedSet {
    QTemporaryDir dir;
    QString dbfPath, dbtPath;
    QByteArray dbf, dbt;
};

// The order matters: make the sound files, remove the index, read, damage, write back. The result
// is held by pointer, so the temporary folder is never copied or moved.
std::unique_ptr<DamagedSet> makeDamaged(const Damage &d)
{
    auto set = std::make_unique<DamagedSet>();
    writeSoundSet(set->dir.path(), *d.flavour);
    const QString base = baseName(d.flavour->def);
    set->dbfPath = set->dir.filePath(base + ".dbf");
    set->dbtPath = set->dir.filePath(base + ".dbt");
    // With the index gone, any index found later was made by the opening under test, which the
    // file count in expectUntouched() shows.
    QFile::remove(set->dir.filePath(base + ".mdx"));
    set->dbf = readFile(set->dbfPath);
    set->dbt = readFile(set->dbtPath);
    d.apply(set->dbf, set->dbt, *d.flavour);
    writeFile(set->dbfPath, set->dbf);
    // Without this check a FoxPro set would gain a memo file that its table does not have.
    if (QFileInfo::exists(set->dbtPath))
        writeFile(set->dbtPath, set->dbt);
    return set;
}

std::string label(const Damage &d) { return std::string(d.flavour->name) + ": " + d.what; }

// Compares contents, then counts files: two with a memo file, one without. The count catches an
// index, lock or temporary file left behind, which comparing bytes would miss.
void expectUntouched(const DamagedSet &set, const Damage &d)
{
    EXPECT_EQ(readFile(set.dbfPath), set.dbf) << label(d);
    EXPECT_EQ(readFile(set.dbtPath), set.dbt) << label(d);
    EXPECT_EQ(QDir(set.dir.path()).entryList(QDir::Files).size(), QFileInfo::exists(set.dbtPath) ? 2 : 1)
        << label(d) << ": no index or other file made";
}

// Three parts must be present: the file's name in «», the word for damaged, and the fault. The
// quotes make the name match whole, so a message giving the full path inside them would fail.
void expectRefusal(const QString &message, const Damage &d, const QString &how)
{
    const QString named = d.namedFile.isEmpty() ? QFileInfo(d.flavour->def.fileName).fileName() : d.namedFile;
    EXPECT_TRUE(message.contains(u'«' + named + u'»'))
        << label(d) << " via " << how.toStdString() << ": " << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("повреждён"))) << label(d) << ": " << message.toStdString();
    EXPECT_TRUE(message.contains(d.fault)) << label(d) << " via " << how.toStdString() << ": " << message.toStdString();
}

} // namespace

// The same set goes through all three openings, so a write made by an earlier one would still show
// in the check at the end. The inner blocks close each result before the next opening.
TEST(DamagedFiles, EveryOpeningRefusesThemByNameAndLeavesThemAsTheyWere)
{
    for (const Damage &d : damages()) {
        auto set = makeDamaged(d);
        {
            auto t = Table::open(set->dir.path(), d.flavour->def);
            ASSERT_FALSE(t.ok()) << label(d);
            expectRefusal(t.message(), d, "Table::open");
        }
        // Read-write access is tried too, since a writer might be tempted to repair or extend the
        // file.
        for (auto access : {Table::Access::ReadOnly, Table::Access::ReadWrite}) {
            auto t = Table::openFile(set->dbfPath, access);
            ASSERT_FALSE(t.ok()) << label(d);
            expectRefusal(t.message(), d, "Table::openFile");
        }
        expectUntouched(*set, d);
    }
}

TEST(DamagedFiles, DumpRefusesThemWithTheMessageAndAnErrorStatus)
{
    // The tool is a separate program that may be left out of a build; the test is then skipped
    // instead of failing.
    if (!QFileInfo(toolPath()).isExecutable())
        GTEST_SKIP() << "talvis-tool is not built";
    for (const Damage &d : damages()) {
        auto set = makeDamaged(d);
        QProcess tool;
        tool.start(toolPath(), {QStringLiteral("dump"), set->dbfPath});
        // Allows 20 seconds. The wait also returns false if the tool could not be started, so a
        // failure here is not necessarily a hang.
        ASSERT_TRUE(tool.waitForFinished(20000)) << label(d) << ": dump hangs";
        // The exit code means something only after a normal exit, so a crash is checked for first.
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << label(d) << ": dump crashed";
        EXPECT_NE(tool.exitCode(), 0) << label(d);
        expectRefusal(QString::fromUtf8(tool.readAllStandardError()), d, "talvis-tool dump");
        expectUntouched(*set, d);
    }
}

// Record 1 still refers to block 1, so even a writer must refuse instead of starting an empty memo
// file, which would lose the reference. The message is for a missing file, not a damaged one, and
// is compared whole.
TEST(DamagedFiles, MissingMemoFileIsRefusedWhileRecordsPointIntoIt)
{
    QTemporaryDir dir;
    writeSoundSet(dir.path(), kLevel7);
    QFile::remove(dir.filePath("people.dbt"));
    const QByteArray dbf = readFile(dir.filePath("people.dbf"));
    for (auto access : {Table::Access::ReadOnly, Table::Access::ReadWrite}) {
        auto t = Table::openFile(dir.filePath("people.dbf"), access);
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.message(), QStringLiteral("Не найден файл примечаний «people.dbt» таблицы «people.dbf»."));
    }
    EXPECT_EQ(readFile(dir.filePath("people.dbf")), dbf);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("people.dbt")));
}

// The index is never read: it is made again from the records whenever it
// differs from them, so a damaged one costs nothing but its rebuild, and a
// read-only opening leaves it alone.
TEST(DamagedFiles, IndexWithImpossiblePagesIsRebuiltFromTheRecords)
{
    struct IndexDamage {
        const char *what;
        std::function<void(QByteArray &)> apply;
    };
    // Each case keeps the file in place but makes its contents useless: too short, empty, or full
    // size with wrong numbers.
    const IndexDamage cases[] = {
        {"cut to a part of its header", [](QByteArray &m) { m.truncate(100); }},
        {"empty", [](QByteArray &m) { m.clear(); }},
        {"every page number past the end",
         [](QByteArray &m) {
             // Overwrites four bytes in every 32 with 0x7FFFFFFF in little-endian order. The bound
             // keeps the last replacement inside the file, so its size does not change.
             for (qsizetype at = 4; at + 4 <= m.size(); at += 32)
                 m.replace(at, 4, "\xFF\xFF\xFF\x7F");
         }},
        {"pages of garbage",
         [](QByteArray &m) {
             // A fixed pattern keeps a failure repeatable: bytes 0, 1 and 2 become 11, 48 and 85.
             // As 37 is odd, all 256 values turn up in every 256 bytes.
             for (int i = 0; i < m.size(); ++i)
                 m[i] = char(i * 37 + 11);
         }},
    };
    for (const IndexDamage &c : cases) {
        QTemporaryDir dir;
        writeSoundSet(dir.path(), kLevel7);
        const QByteArray sound = readFile(dir.filePath("people.mdx"));
        ASSERT_FALSE(sound.isEmpty());
        QByteArray damaged = sound;
        c.apply(damaged);
        writeFile(dir.filePath("people.mdx"), damaged);
        const QByteArray dbf = readFile(dir.filePath("people.dbf"));

        {
            // Closed at the end of this block, so the writer's opening below starts with no other
            // cursor on the file.
            auto t = Table::openFile(dir.filePath("people.dbf"), Table::Access::ReadOnly);
            ASSERT_TRUE(t.ok()) << c.what << ": " << t.message().toStdString();
            EXPECT_EQ(t.value()->exactCount(), 2) << c.what;
        }
        EXPECT_EQ(readFile(dir.filePath("people.mdx")), damaged) << c.what << ": read-only opening wrote the index";

        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok()) << c.what << ": " << t.message().toStdString();
        // Going to the last record by the tag uses the rebuilt index, not just the record order in
        // the file.
        ASSERT_TRUE(t.value()->setIndexTag("F").ok());
        ASSERT_TRUE(t.value()->last());
        EXPECT_EQ(t.value()->text("FIO"), "b") << c.what;
        // The rebuild must give the same bytes as the first build and be on disk while the table
        // is still open.
        EXPECT_EQ(readFile(dir.filePath("people.mdx")), sound) << c.what << ": index not rebuilt";
        EXPECT_EQ(readFile(dir.filePath("people.dbf")), dbf) << c.what;
    }
}

// The memo file's "next free block" is only a hint: one past the end of the
// file (or about to wrap round 2^32) must not send new memos far away or back
// onto the header block.
TEST(DamagedFiles, MemoHeaderNamingAFreeBlockPastTheEndKeepsMemosInTheFile)
{
    // With 512-byte blocks, 0x00100000 would place the next memo at 512 MiB, and 0xFFFFFFFF plus
    // one wraps to 0, the header block.
    for (quint32 next : {0xFFFFFFFFu, 0x00100000u}) {
        QTemporaryDir dir;
        writeSoundSet(dir.path(), kLevel7);
        QByteArray dbt = readFile(dir.filePath("people.dbt"));
        qToLittleEndian<quint32>(next, dbt.data());
        writeFile(dir.filePath("people.dbt"), dbt);
        {
            auto t = Table::open(dir.path(), peopleLikeDef());
            ASSERT_TRUE(t.ok()) << t.message().toStdString();
            appendRecord(*t.value(), {{"FIO", "c"}, {"INFO", QStringLiteral("второе")}}, 3);
            appendRecord(*t.value(), {{"FIO", "d"}, {"INFO", QStringLiteral("третье")}}, 4);
        }
        // The header and three memos of one block each make 4 * 512 = 2048 bytes at most.
        EXPECT_LE(QFileInfo(dir.filePath("people.dbt")).size(), 4 * 512) << next;
        // Opened afresh after the writer has closed, so the texts come from the files. Record 2
        // was given no memo and must read as empty.
        auto t = Table::openFile(dir.filePath("people.dbf"));
        ASSERT_TRUE(t.ok()) << next << ": " << t.message().toStdString();
        const QStringList expected = {QStringLiteral("примечание"), "", QStringLiteral("второе"),
                                      QStringLiteral("третье")};
        for (quint32 r = 1; r <= 4; ++r) {
            ASSERT_TRUE(t.value()->goTo(r));
            EXPECT_EQ(t.value()->text("INFO"), expected[int(r - 1)]) << next << " record " << r;
        }
    }
}

// An open started ahead (the program's start checks the register beside the
// window's construction) ends at the open that follows: a damaged file is
// refused there with the very message the open alone gives, every time it
// is opened again, and is left as it was.
TEST(DamagedFiles, OpenStartedAheadRefusesThemAsTheOpenAloneDoes)
{
    for (const Damage &d : damages()) {
        // Taken from a set of its own, in another folder, so nothing started ahead can affect it.
        // The two messages can match only if neither contains the folder.
        QString alone;
        {
            auto set = makeDamaged(d);
            auto t = Table::open(set->dir.path(), d.flavour->def);
            ASSERT_FALSE(t.ok()) << label(d);
            alone = t.message();
        }
        auto set = makeDamaged(d);
        // Held through both attempts, so the second one shows that the refusal is not used up by
        // the first.
        const std::shared_ptr<const void> ahead = openAhead(set->dir.path(), d.flavour->def);
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto t = Table::open(set->dir.path(), d.flavour->def);
            ASSERT_FALSE(t.ok()) << label(d) << ", attempt " << attempt;
            EXPECT_EQ(t.message(), alone) << label(d) << ", attempt " << attempt;
        }
        expectUntouched(*set, d);
    }
}

// Where the open started ahead has nothing to start (no file, a memo file a
// writer would start anew) the open does it all, as without it.
TEST(DamagedFiles, OpenStartedAheadLeavesMissingFilesToTheOpen)
{
    QTemporaryDir dir;
    // In an empty folder there is nothing to check, so no handle comes back. The open that follows
    // makes the table, and its one record has no memo.
    EXPECT_EQ(openAhead(dir.path(), kLevel7.def), nullptr);
    {
        auto t = Table::open(dir.path(), kLevel7.def);
        ASSERT_TRUE(t.ok()) << t.message().toStdString();
        appendRecord(*t.value(), {{"FIO", "a"}}, 1);
    }
    ASSERT_TRUE(QFile::remove(dir.filePath("people.dbt")));
    // No record points into the missing memo file, so the writer may start a new one. That is left
    // to Table::open: the file must still be absent after this call and present after the open.
    const std::shared_ptr<const void> ahead = openAhead(dir.path(), kLevel7.def);
    EXPECT_EQ(ahead, nullptr) << "a memo file to start is a write";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("people.dbt")));
    auto t = Table::open(dir.path(), kLevel7.def);
    ASSERT_TRUE(t.ok()) << t.message().toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("people.dbt")));
    EXPECT_EQ(t.value()->exactCount(), 1);
}

// A sound file opened ahead opens as it would have: every cursor on it sees
// its records and memos, and the writer's open still rebuilds a damaged index.
TEST(DamagedFiles, OpenStartedAheadOfASoundFileEndsAsTheOpenAlone)
{
    QTemporaryDir dir;
    writeSoundSet(dir.path(), kLevel7);
    const QByteArray soundIndex = readFile(dir.filePath("people.mdx"));
    // Same folder and table, but the index is now 100 bytes of filler, so the check after the
    // writer's open proves that it was rebuilt.
    writeFile(dir.filePath("people.mdx"), QByteArray(100, 'x'));

    const std::shared_ptr<const void> ahead = openAhead(dir.path(), kLevel7.def);
    ASSERT_NE(ahead, nullptr);
    // One start per table at a time: while the first handle is held, a second call starts nothing.
    EXPECT_EQ(openAhead(dir.path(), kLevel7.def), nullptr) << "started already";
    auto writer = Table::open(dir.path(), kLevel7.def);
    ASSERT_TRUE(writer.ok()) << writer.message().toStdString();
    EXPECT_EQ(readFile(dir.filePath("people.mdx")), soundIndex);
    auto reader = Table::open(dir.path(), kLevel7.def, Table::Access::ReadOnly);
    ASSERT_TRUE(reader.ok()) << reader.message().toStdString();
    // Both cursors came after the open started ahead, so each must see the records and the memo,
    // whichever of them finished it.
    for (Table *t : {writer.value().get(), reader.value().get()}) {
        EXPECT_EQ(t->exactCount(), 2);
        ASSERT_TRUE(t->first());
        EXPECT_EQ(t->text("FIO"), "a");
        EXPECT_EQ(t->text("INFO"), QStringLiteral("примечание"));
    }
    appendRecord(*writer.value(), {{"FIO", "c"}}, 3);
    // The reader was opened before this append and is not reopened, so its count has to follow the
    // file.
    EXPECT_EQ(reader.value()->exactCount(), 3);
}
