/*
 * Builds index tags from plain values, has the MDX writer turn them into a file or a byte array,
 * and checks the result in two ways: by reading fixed offsets directly, and by letting Perl's
 * XBase::Index walk the tags and look keys up. The tag builders sort their entries before handing
 * them over, since the writer is expected to store them in the order given. The tests that go
 * through Perl need the interpreter and that module on the machine. Others compare the ways of
 * calling the writer with each other byte for byte, and check that malformed tags and a device
 * that stops taking bytes end in a failure naming the index file.
 */
#include "platform/dbf/MdxWriter.h"

#include "platform/Cp1251.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace talvis;
using namespace talvis::dbf;

namespace {

// --- a level-7 table written byte by byte, so the index has its table beside it

struct TestField {
    // The name must fit in the 32 bytes before the type byte of a field descriptor.
    QByteArray name;
    char type;
    // Stored in a single byte of the descriptor, so it must not exceed 255.
    int length;
    bool indexed;
};

// Returns the whole table as bytes. Each row needs one value per field, in field order, and no
// value longer than its field: nothing is truncated, so a longer one would make the record exceed
// the length the header declares.
QByteArray level7Table(const QList<TestField> &fields, const QList<QList<QByteArray>> &rows)
{
    // 68 bytes of fixed header, 48 for each field and one terminator byte: three fields give 68 +
    // 144 + 1 = 213.
    const int headerLength = 68 + 48 * int(fields.size()) + 1;
    // Starts at 1 for the deletion mark, written below as a space before each record. Fields of
    // 40, 10 and 9 bytes make records of 60.
    int recordLength = 1;
    for (const TestField &f : fields)
        recordLength += f.length;

    // Zero filling matters: bytes not set below stay zero, including the rest of each field name,
    // which is copied without a terminator.
    QByteArray out(headerLength, '\0');
    out[0] = 0x04;
    // The year counts from 1900, so these three bytes say 5 March 2024.
    out[1] = char(124);
    out[2] = 3;
    out[3] = 5;
    qToLittleEndian(quint32(rows.size()), out.data() + 4);
    qToLittleEndian(quint16(headerLength), out.data() + 8);
    qToLittleEndian(quint16(recordLength), out.data() + 10);
    out[28] = 0x01; // production index present
    out[29] = char(0xC9);
    for (int i = 0; i < fields.size(); ++i) {
        char *d = out.data() + 68 + 48 * i;
        memcpy(d, fields[i].name.constData(), size_t(fields[i].name.size()));
        d[32] = fields[i].type;
        d[33] = char(fields[i].length);
        d[37] = fields[i].indexed ? 1 : 0;
    }
    out[headerLength - 1] = 0x0D;
    for (const QList<QByteArray> &row : rows) {
        out.append(' ');
        for (int i = 0; i < fields.size(); ++i) {
            const QByteArray &value = row[i];
            // Numbers are padded on the left and everything else on the right, as dBase aligns
            // them: 15 in a 9-byte numeric field gets seven spaces before it.
            const int pad = fields[i].length - int(value.size());
            if (fields[i].type == 'N')
                out.append(QByteArray(pad, ' ') + value);
            else
                out.append(value + QByteArray(pad, ' '));
        }
    }
    out.append('\x1A');
    return out;
}

// --- reading back with Perl's XBase::Index

struct ReadTag {
    // Keys keep their full stored width, padding included, so they can be compared with the bytes
    // handed to the writer.
    QList<QPair<QByteArray, quint32>> entries; // raw key, record number
    int depth = -1;                            // deepest level reached, 0 = root only
};

struct ReadIndex {
    QStringList tagNames; // as the reader lists them (sorted)
    std::map<QString, ReadTag> tags;
    QList<QPair<QByteArray, quint32>> found; // answers to TAG=HEXKEY look-ups, in order
};

// Arguments containing an equals sign are look-ups and the rest are tag names. Look-ups are
// answered first, in argument order; then come the list of tags and, for each tag named, its
// entries between a TAG and a DEPTH line. A look-up that finds nothing prints an empty key and
// record 0, so it still takes its place in the answers. Keys travel as hex because they may hold
// spaces or non-ASCII bytes.
const char *kPerlReader = R"PERL(
use strict;
use XBase::Index;
my ($file, @args) = @ARGV;
my @tags = grep { !/=/ } @args;
# TAG=HEXKEY: look the key up through the inner nodes and print what follows.
for my $probe (grep { /=/ } @args) {
    my ($t, $hex) = split /=/, $probe;
    my $idx = XBase::Index->new($file, tag => $t) or die XBase::Index->errstr;
    $idx->prepare_select_eq(pack("H*", $hex));
    my ($key, $val) = $idx->fetch;
    print "FOUND $t ", unpack("H*", $key // ""), " ", ($val // 0), "\n";
}
my $all = XBase::Index->new($file) or die XBase::Index->errstr;
print "TAGS ", join(" ", $all->tags), "\n";
for my $t (@tags) {
    my $idx = XBase::Index->new($file, tag => $t) or die XBase::Index->errstr;
    $idx->prepare_select;
    my $depth = 0;
    print "TAG $t\n";
    while (my ($key, $val) = $idx->fetch) {
        $depth = $idx->{level} if $idx->{level} > $depth;
        print unpack("H*", $key), " $val\n";
    }
    print "DEPTH $depth\n";
}
)PERL";

// Runs the script and parses its lines. Problems in Perl are reported as test failures, but
// parsing goes on with whatever was printed, so callers check that a tag is present before using
// it.
ReadIndex readWithPerl(const QString &mdxPath, const QStringList &tags)
{
    QProcess perl;
    perl.start(QStringLiteral("perl"),
               QStringList{QStringLiteral("-e"), QString::fromLatin1(kPerlReader), mdxPath} + tags);
    EXPECT_TRUE(perl.waitForFinished(60000));
    EXPECT_EQ(perl.exitCode(), 0) << perl.readAllStandardError().toStdString();

    ReadIndex result;
    // Points into a std::map, whose elements stay where they are when others are inserted. It is
    // null until the first TAG line, which keeps entry lines from being stored without a tag.
    ReadTag *current = nullptr;
    for (const QByteArray &line : perl.readAllStandardOutput().split('\n')) {
        if (line.startsWith("FOUND ")) {
            const QList<QByteArray> parts = line.split(' ');
            result.found.append({QByteArray::fromHex(parts[2]), parts[3].toUInt()});
        } else if (line.startsWith("TAGS ")) {
            result.tagNames = QString::fromLatin1(line.mid(5)).split(u' ', Qt::SkipEmptyParts);
        } else if (line.startsWith("TAG ")) {
            current = &result.tags[QString::fromLatin1(line.mid(4))];
        } else if (line.startsWith("DEPTH ") && current) {
            // Reached even for a tag without entries, which therefore still appears in the result,
            // with an empty list and depth 0.
            current->depth = line.mid(6).toInt();
        } else if (!line.isEmpty() && current) {
            // What remains is an entry: the key in hex, a space and the record number. The empty
            // piece after the final newline is filtered out by the condition above.
            const QList<QByteArray> parts = line.split(' ');
            current->entries.append({QByteArray::fromHex(parts[0]), parts[1].toUInt()});
        }
    }
    return result;
}

// --- tag contents as the table layer would hand them over

using Row = QList<QByteArray>;

// Entries ordered by key bytes, then record number; a unique tag keeps the
// first record of each key.
mdx::TagContent textTag(const QString &name, const QString &expression, int width, bool unique,
                        const QList<QByteArray> &values)
{
    // leftJustified with truncation brings each value to exactly width bytes, so a width of 5
    // yields what SUBSTR(FIO,1,5) would. Record numbers start at 1.
    QList<QPair<QByteArray, quint32>> entries;
    for (int i = 0; i < values.size(); ++i)
        entries.append({values[i].leftJustified(width, ' ', true), quint32(i + 1)});
    std::stable_sort(entries.begin(), entries.end());
    mdx::TagContent tag;
    tag.name = name;
    tag.expression = expression;
    tag.keyType = 'C';
    tag.keyLength = width;
    tag.unique = unique;
    for (const auto &[key, recno] : entries) {
        // All keys have the same width, so endsWith compares with the last key kept. Sorting has
        // put equal keys together with the lowest record first: values 1, 2, 2 leave records 1 and
        // 2.
        if (unique && !tag.recnos.empty() && tag.keys.endsWith(key))
            continue;
        tag.recnos.push_back(recno);
        tag.keys.append(key);
    }
    return tag;
}

// Sorts by the number and encodes afterwards, because the encoded bytes do not sort like the
// values: -1 encodes as 358510 and 1 as 350510, so a byte comparison would put -1 after 1.
mdx::TagContent numberTag(const QString &name, const QString &expression, const QList<double> &values)
{
    QList<QPair<double, quint32>> entries;
    for (int i = 0; i < values.size(); ++i)
        entries.append({values[i], quint32(i + 1)});
    std::stable_sort(entries.begin(), entries.end());
    mdx::TagContent tag;
    tag.name = name;
    tag.expression = expression;
    tag.keyType = 'N';
    tag.keyLength = 12;
    for (const auto &[value, recno] : entries) {
        tag.recnos.push_back(recno);
        tag.keys.append(mdx::encodeNumericKey(value));
    }
    return tag;
}

// Compares key bytes and record numbers position by position. The written keys lie end to end
// without separators, so with 40-byte keys entry 2 starts at byte 80.
void expectSameEntries(const mdx::TagContent &written, const ReadTag &read)
{
    ASSERT_EQ(qsizetype(written.recnos.size()), read.entries.size()) << written.name.toStdString();
    for (qsizetype i = 0; i < read.entries.size(); ++i) {
        ASSERT_EQ(read.entries[i].first, written.keys.mid(i * written.keyLength, written.keyLength))
            << written.name.toStdString() << " entry " << i;
        ASSERT_EQ(read.entries[i].second, written.recnos[size_t(i)]) << written.name.toStdString() << " entry " << i;
    }
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Comparing the count makes a short write return false as well as a failed open.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

TEST(MdxWriter, NumericKeysAreDbaseBcd)
{
    // In these rows the first byte grows by one with each digit before the decimal point: 1 starts
    // with 35, 15 with 36 and 100 with 37. A minus sign shows in the top bit of the second byte,
    // 05 for 1 against 85 for -1. The digits follow, two to a byte.
    const struct {
        double value;
        const char *hex; // the first bytes; the rest of the 12 are zero
    } cases[] = {
        {15, "360915"},
        {-1940, "38911940"},
        {1, "350510"},
        {-1, "358510"},
        {0, "3401"},
        {0.5, "340550"},
        {0.05, "330550"},
        {23.5, "360d2350"},
        {100, "370d10"},
        {123456789, "3d251234567890"},
        {18446744073709551616.0, "485118446744073709551616"}, // 2^64, 20 digits
    };
    for (const auto &c : cases) {
        QByteArray expected = QByteArray::fromHex(c.hex);
        // The 20-digit row already fills the 12 bytes and gets no padding.
        expected.append(QByteArray(12 - expected.size(), '\0'));
        EXPECT_EQ(mdx::encodeNumericKey(c.value).toHex(), expected.toHex()) << c.value;
    }
}

TEST(MdxWriter, PerlReadsEveryTagInOrder)
{
    QTemporaryDir dir;
    const QList<QString> surnames = {QStringLiteral("Иванов"), QStringLiteral("Ёлкин"),       QStringLiteral("Петрова"),
                                     QStringLiteral("Smith"),  QStringLiteral("Щукина-Оглы"), QStringLiteral("Юн")};
    const int count = 5000;
    QList<Row> rows;
    QList<QByteArray> names, passports, idxTexts;
    QList<double> idxValues;
    // 7919 shares no factor with 5000, so i * 7919 % 5000 takes each value from 0 to 4999 once, in
    // scattered order. The names are therefore all distinct and arrive unsorted.
    for (int i = 0; i < count; ++i) {
        const QByteArray name =
            cp1251::encode(QStringLiteral("%1 %2").arg(surnames[i % surnames.size()]).arg(i * 7919 % count));
        // Many empty and repeated passports: the unique tag lists each once.
        const QByteArray passport = i % 3 == 0 ? QByteArray() : QByteArray::number(4500000 + i % 800);
        // Mixes zeros, negatives and positives: 4 gives -4, 5 gives 15, and 20 gives 0 because the
        // test for tens comes first.
        const int idx = i % 10 == 0 ? 0 : (i % 4 == 0 ? -i : i * 3);
        names.append(name);
        passports.append(passport);
        idxValues.append(idx);
        idxTexts.append(QByteArray::number(idx));
        rows.append({name, passport, QByteArray::number(idx)});
    }
    const QList<TestField> fields = {{"FIO", 'C', 40, true}, {"RUPASSPORT", 'C', 10, true}, {"IDX", 'N', 9, true}};
    ASSERT_TRUE(writeFile(dir.filePath("patients.dbf"), level7Table(fields, rows)));

    // The last tag cuts the names to five characters, which leaves long runs of equal keys whose
    // entries must come back in record order.
    const QList<mdx::TagContent> tags = {
        textTag(QStringLiteral("F"), QStringLiteral("FIO"), 40, false, names),
        textTag(QStringLiteral("P"), QStringLiteral("RUPASSPORT"), 10, true, passports),
        numberTag(QStringLiteral("I"), QStringLiteral("IDX"), idxValues),
        textTag(QStringLiteral("ALL"), QStringLiteral("SUBSTR(FIO,1,5)"), 5, false, names),
    };
    // i, i + 800 and i + 1600 leave different remainders by 3, so each of the 800 numbers occurs
    // at least once among the records that have a passport.
    ASSERT_EQ(tags[1].recnos.size(), 801u); // 800 numbers and one empty key

    QFile out(dir.filePath("patients.mdx"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(mdx::write(out, QStringLiteral("patients"), tags, QDate(2024, 3, 5)).ok());
    // Closing flushes what QFile still buffers; Perl opens the file by name and would otherwise
    // miss the end of it.
    out.close();
    EXPECT_EQ(out.size() % 1024, 0);

    const ReadIndex read = readWithPerl(out.fileName(), {"F", "P", "I", "ALL"});
    // The reader sorts the names, so this differs from the order in which the tags were written.
    EXPECT_EQ(read.tagNames, (QStringList{"ALL", "F", "I", "P"}));
    for (const mdx::TagContent &tag : tags) {
        SCOPED_TRACE(tag.name.toStdString());
        ASSERT_TRUE(read.tags.count(tag.name));
        expectSameEntries(tag, read.tags.at(tag.name));
    }
    // Look-ups descend through the inner nodes' keys: each finds the first
    // entry with that key, and a key between two entries finds the next one.
    QStringList probes;
    // Runs parallel to probes, one expected answer for each look-up, and the two must grow
    // together because the answers are compared as an ordered list.
    QList<QPair<QByteArray, quint32>> expected;
    for (const mdx::TagContent *tag : {&tags[0], &tags[1]}) {
        for (size_t i = 0; i < tag->recnos.size(); i += 97) {
            QByteArray key = tag->keys.mid(qsizetype(i) * tag->keyLength, tag->keyLength);
            size_t first = i;
            while (first > 0 && tag->keys.mid(qsizetype(first - 1) * tag->keyLength, tag->keyLength) == key)
                --first;
            probes.append(tag->name + u'=' + QString::fromLatin1(key.toHex()));
            expected.append({key, tag->recnos[first]});
            // Just past this key: the next distinct key is found.
            size_t next = i + 1;
            while (next < tag->recnos.size() && tag->keys.mid(qsizetype(next) * tag->keyLength, tag->keyLength) == key)
                ++next;
            if (next < tag->recnos.size()) {
                // The replaced byte is a padding space in both tags, so the new key sorts after
                // the old one and still before the next: 4500000 with 0xFF at its end stays below
                // 4500001.
                key.chop(1);
                key.append('\xFF');
                probes.append(tag->name + u'=' + QString::fromLatin1(key.toHex()));
                expected.append({tag->keys.mid(qsizetype(next) * tag->keyLength, tag->keyLength), tag->recnos[next]});
            }
        }
    }
    // With look-ups as the only arguments, the script prints no TAG blocks, and only found is
    // filled.
    EXPECT_EQ(readWithPerl(out.fileName(), probes).found, expected);

    // 5000 keys of 40 bytes need leaves, a level of inner nodes and a root.
    EXPECT_EQ(read.tags.at("F").depth, 2);
    // At 63 entries to a leaf, 5000 numbers take 80 leaves, 79 of them full.
    EXPECT_EQ(read.tags.at("I").depth, 2);
    // The Cyrillic keys went through unchanged, in Windows-1251.
    EXPECT_TRUE(read.tags.at("F").entries.back().first.startsWith(cp1251::encode(QStringLiteral("Юн "))));
}

// Checks header fields at their raw offsets, independently of the Perl reader. Page numbers in the
// file count 512-byte pages, while header blocks and leaves are 1024 bytes, or two pages.
TEST(MdxWriter, TagHeaderCarriesKindAndSizes)
{
    const QList<mdx::TagContent> tags = {
        textTag(QStringLiteral("U"), QStringLiteral("INSURANCE"), 14, true, {"1", "2", "2"}),
        textTag(QStringLiteral("B"), QStringLiteral("DTOS(BIRTHDAY)"), 8, false, {"20050101"}),
    };
    const QByteArray file = mdx::toBytes(QStringLiteral("patients"), tags, QDate(2024, 3, 5));
    ASSERT_FALSE(file.isEmpty());
    // Nine bytes are compared so that the terminating zero after the eight letters is covered too.
    EXPECT_EQ(file.mid(4, 9), QByteArray("patients\0", 9));
    EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 28), 2);
    // Header, two tags of one header block and one leaf each: 4 + 2 * 4 pages.
    EXPECT_EQ(file.size(), 12 * 512);
    // The header repeats the length of the file in pages and must agree with its real size.
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 32), 12u);
    // Tag U: header at page 4, unique, item length 4 + 14 rounded up to 20.
    const char *entry = file.constData() + 544;
    EXPECT_EQ(qFromLittleEndian<quint32>(entry), 4u);
    EXPECT_EQ(QByteArray(entry + 4), QByteArray("U"));
    EXPECT_EQ(entry[20], 'C');
    const char *header = file.constData() + 4 * 512;
    EXPECT_EQ(quint8(header[8]), 0x50);
    EXPECT_EQ(qFromLittleEndian<quint16>(header + 12), 14);
    // An item is a 4-byte record number and the key, rounded up to a multiple of 4: 14 + 4 = 18
    // becomes 20. The leaf capacity follows from it, 1012 / 20 = 50 whole items.
    EXPECT_EQ(qFromLittleEndian<quint16>(header + 14), (1024 - 12) / 20);
    EXPECT_EQ(qFromLittleEndian<quint16>(header + 18), 20);
    EXPECT_EQ(header[23], 1);
    EXPECT_EQ(QByteArray(header + 24), QByteArray("INSURANCE"));
    EXPECT_EQ(header[480], 1);
    // Tag B is an expression, not a single field, and not unique.
    const char *headerB = file.constData() + qFromLittleEndian<quint32>(entry + 32) * 512;
    EXPECT_EQ(quint8(headerB[8]), 0x10);
    EXPECT_EQ(headerB[23], 0);
    EXPECT_EQ(headerB[480], 0);
    // Tag names link as a search tree: B < U, so B is U's left child.
    EXPECT_EQ(entry[16], 2);
    // These links number the tags from 1 in file order: U is 1 and B is 2, so U names 2 as its
    // left child and B names 1 as its parent.
    EXPECT_EQ(entry[32 + 18], 1);
}

TEST(MdxWriter, EmptyTableGivesEmptyTags)
{
    QTemporaryDir dir;
    ASSERT_TRUE(
        writeFile(dir.filePath("caliper.dbf"), level7Table({{"IDX", 'N', 9, true}, {"NAME", 'C', 20, true}}, {})));
    const QList<mdx::TagContent> tags = {numberTag(QStringLiteral("I"), QStringLiteral("IDX"), {}),
                                         textTag(QStringLiteral("N"), QStringLiteral("NAME"), 20, true, {})};
    const QByteArray bytes = mdx::toBytes(QStringLiteral("caliper"), tags, QDate(2024, 3, 5));
    ASSERT_TRUE(writeFile(dir.filePath("caliper.mdx"), bytes));
    const ReadIndex read = readWithPerl(dir.filePath("caliper.mdx"), {"I", "N"});
    // Both tags must be present before at() is used, which throws for a missing name.
    ASSERT_EQ(read.tags.size(), 2u);
    EXPECT_TRUE(read.tags.at("I").entries.isEmpty());
    EXPECT_TRUE(read.tags.at("N").entries.isEmpty());
}

TEST(MdxWriter, RefusesMalformedTags)
{
    mdx::TagContent tag = textTag(QStringLiteral("F"), QStringLiteral("FIO"), 10, false, {"a"});
    // One entry of 10 bytes now has only 9 bytes of keys, so the key bytes no longer match the
    // number of records times the key length.
    tag.keys.chop(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const Status status = mdx::write(buffer, QStringLiteral("patients"), {tag}, QDate(2024, 3, 5));
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(status.message().contains(QStringLiteral("patients.mdx")));
}

// Tags handed over one at a time give the very bytes of the whole list, the
// writer holding one tag at a time; a tag that is not the one described
// stops the writing.
TEST(MdxWriter, TagsHandedOverOneAtATimeGiveTheSameFile)
{
    QList<QByteArray> names, passports;
    QList<double> numbers;
    for (int i = 0; i < 3000; ++i) {
        names.append(cp1251::encode(QStringLiteral("Фамилия %1").arg(i * 7919 % 3000)));
        passports.append(i % 3 == 0 ? QByteArray() : QByteArray::number(4500000 + i % 700));
        numbers.append(i % 5 == 0 ? -i : i);
    }
    const QList<mdx::TagContent> tags = {
        textTag(QStringLiteral("F"), QStringLiteral("FIO"), 40, false, names),
        textTag(QStringLiteral("P"), QStringLiteral("RUPASSPORT"), 10, true, passports),
        numberTag(QStringLiteral("I"), QStringLiteral("IDX"), numbers),
        textTag(QStringLiteral("E"), QStringLiteral("EMPTY"), 12, false, {}),
    };
    // A shape is the description of a tag without its entries, which the writer gets before it
    // sees the tag itself.
    QList<mdx::TagShape> shapes;
    for (const mdx::TagContent &t : tags)
        shapes.append({t.name, t.expression, t.keyType, t.keyLength, t.unique});
    const QDate date(2026, 12, 16);
    // The reference for both devices below.
    const QByteArray whole = mdx::toBytes(QStringLiteral("patients"), tags, date);
    ASSERT_FALSE(whole.isEmpty());

    // Hands out the prepared tags and logs each call, counting how many tags are out at once.
    struct Handing : mdx::TagSequence {
        const QList<mdx::TagContent> *tags = nullptr;
        QStringList calls;
        int held = 0, mostHeld = 0;
        // The pointer refers to an element of the caller's list, which must outlive the write.
        const mdx::TagSource *take(qsizetype i) override
        {
            calls << QStringLiteral("take %1").arg(i);
            mostHeld = std::max(mostHeld, ++held);
            return &(*tags)[i];
        }
        void done(qsizetype i) override
        {
            calls << QStringLiteral("done %1").arg(i);
            --held;
        }
    };
    QTemporaryDir dir;
    QFile file(dir.filePath("patients.mdx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray buffered;
    QBuffer buffer(&buffered);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    for (QIODevice *out : {static_cast<QIODevice *>(&file), static_cast<QIODevice *>(&buffer)}) {
        // A fresh object for each device, so the log and the counters start empty.
        Handing handing;
        handing.tags = &tags;
        ASSERT_TRUE(mdx::write(*out, QStringLiteral("patients"), shapes, handing, date).ok());
        EXPECT_EQ(handing.calls,
                  (QStringList{"take 0", "done 0", "take 1", "done 1", "take 2", "done 2", "take 3", "done 3"}));
        EXPECT_EQ(handing.mostHeld, 1);
    }
    // The file was opened for writing only; closing flushes it before it is reopened and read
    // back.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), whole);
    EXPECT_EQ(buffered, whole);

    // The second tag handed over is not the one described: nothing is
    // taken after it, and the failure names the file.
    QList<mdx::TagShape> wrong = shapes;
    // Tag 1 really has 10-byte keys, so its described length of 11 contradicts what take(1)
    // returns.
    wrong[1].keyLength = 11;
    Handing handing;
    handing.tags = &tags;
    QByteArray bytes;
    QBuffer out(&bytes);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const Status status = mdx::write(out, QStringLiteral("patients"), wrong, handing, date);
    EXPECT_FALSE(status.ok());
    EXPECT_TRUE(status.message().contains(QStringLiteral("patients.mdx")));
    // The rejected tag is still given back with done 1, so a sequence that frees memory there does
    // not leak on failure.
    EXPECT_EQ(handing.calls, (QStringList{"take 0", "done 0", "take 1", "done 1"}));
}

namespace {

// Stops taking bytes after limit of them, as a full disk does.
class FillingDevice : public QIODevice {
public:
    explicit FillingDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        // A write that would cross the limit is refused whole: with 99000 of 100000 bytes taken,
        // 2000 more fail and the count stays at 99000.
        if (taken_ + length > limit_)
            return -1;
        taken_ += length;
        return length;
    }

private:
    qint64 limit_;
    // Counts the bytes accepted, not the position in the device, so rewriting an earlier place
    // would use up the limit as well.
    qint64 taken_ = 0;
};

} // namespace

// Leaves go to the file in batches: tags whose last batch is full, short
// or a single leaf give the same file whether handed over at once or one
// at a time, every leaf where the tag header says the leaves run, and a
// device that fills up in the middle of a batch fails the write.
TEST(MdxWriter, LeavesWrittenInBatchesKeepTheirPlaces)
{
    // A batch is 64 leaves here, and the entry counts below are chosen around its edges. The wide
    // names are at most 12 characters repeated 8 times, 96 bytes, so they fit the 100-byte key
    // without being cut.
    QList<QByteArray> wide, letters, few;
    QList<double> numbers;
    for (int i = 0; i < 9 * 64 * 3; ++i) // 100-byte keys, 9 to a leaf: three full batches
        wide.append(cp1251::encode(QStringLiteral("Ёлкина %1 ").arg(i * 7919 % 1728)).repeated(8));
    for (int i = 0; i < 126 * 70 + 5; ++i) // 1-byte keys, 126 to a leaf: a batch and 7 leaves
        letters.append(i % 7 == 0 ? QByteArray() : cp1251::encode(QString(QChar(u'а' + i % 32))));
    for (int i = 0; i < 63 * 64 + 1; ++i) // numbers, 63 to a leaf: a batch and one leaf
        numbers.append(i % 3 == 0 ? -i * 1.5 : i);
    for (int i = 0; i < 5; ++i)
        few.append(QByteArray::number(i));
    const QList<mdx::TagContent> tags = {
        textTag(QStringLiteral("W"), QStringLiteral("NOTE"), 100, false, wide),
        textTag(QStringLiteral("X"), QStringLiteral("SEX"), 1, false, letters),
        numberTag(QStringLiteral("I"), QStringLiteral("IDX"), numbers),
        textTag(QStringLiteral("U"), QStringLiteral("SEX"), 1, true, few),
        textTag(QStringLiteral("E"), QStringLiteral("EMPTY"), 12, false, {}),
    };
    const QDate date(2026, 12, 18);
    const QString table = QStringLiteral("patients");
    QList<mdx::TagShape> shapes;
    for (const mdx::TagContent &t : tags)
        shapes.append({t.name, t.expression, t.keyType, t.keyLength, t.unique});
    struct Handing : mdx::TagSequence {
        const QList<mdx::TagContent> *tags = nullptr;
        const mdx::TagSource *take(qsizetype i) override { return &(*tags)[i]; }
        void done(qsizetype) override {}
    };

    const QByteArray whole = mdx::toBytes(table, tags, date);
    ASSERT_FALSE(whole.isEmpty());
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        Handing handing;
        handing.tags = &tags;
        ASSERT_TRUE(mdx::write(out, table, shapes, handing, date).ok());
        EXPECT_EQ(bytes, whole);
    }
    // Each tag's leaves follow its header block, one block each, and hold
    // the tag's entries in order.
    const char *p = whole.constData();
    for (qsizetype t = 0; t < tags.size(); ++t) {
        const mdx::TagContent &tag = tags[t];
        // Tag entries start at byte 544 and are 32 bytes apart, in the order of the list; each
        // begins with the page of its tag's header.
        const quint32 header = qFromLittleEndian<quint32>(p + 544 + t * 32);
        const char *h = p + qsizetype(header) * 512;
        const quint32 firstLeaf = qFromLittleEndian<quint32>(h + 248);
        const quint32 lastLeaf = qFromLittleEndian<quint32>(h + 252);
        EXPECT_EQ(firstLeaf, header + 2) << tag.name.toStdString();
        const int item = qFromLittleEndian<quint16>(h + 18);
        qsizetype entry = 0;
        // Steps by two pages, the size of one leaf, so an inner node or a gap among the leaves
        // would be read as entries and show up as a mismatch.
        for (quint32 page = firstLeaf; page <= lastLeaf; page += 2) {
            const char *leaf = p + qsizetype(page) * 512;
            const quint32 count = qFromLittleEndian<quint32>(leaf);
            for (quint32 i = 0; i < count; ++i, ++entry) {
                ASSERT_LT(entry, tag.entryCount()) << tag.name.toStdString();
                // A leaf starts with its entry count; items begin at byte 8, each a record number
                // followed by the key. With 104-byte items, entry 2 of a leaf lies at byte 216.
                const char *at = leaf + 8 + qsizetype(i) * item;
                ASSERT_EQ(qFromLittleEndian<quint32>(at), tag.recnoAt(entry)) << tag.name.toStdString();
                ASSERT_EQ(QByteArrayView(at + 4, tag.keyLength),
                          QByteArrayView(tag.keys).sliced(entry * tag.keyLength, tag.keyLength))
                    << tag.name.toStdString();
            }
        }
        // The bound inside the loop catches surplus entries, and this catches missing ones.
        EXPECT_EQ(entry, tag.entryCount()) << tag.name.toStdString();
    }

    // A device that stops taking bytes in the middle of the leaves, or at
    // the last block: the failure names the file.
    QList<const mdx::TagSource *> sources;
    for (const mdx::TagContent &t : tags)
        sources.append(&t);
    // The first tag alone has 192 leaves of 1024 bytes, so 100000 bytes run out among them; one
    // byte less than the whole file makes the last bytes written the ones refused.
    for (const qint64 limit : {qint64(100000), whole.size() / 2 + 300, whole.size() - 1}) {
        FillingDevice full(limit);
        const Status status = mdx::write(full, table, sources, date);
        EXPECT_FALSE(status.ok()) << limit;
        EXPECT_TRUE(status.message().contains(QStringLiteral("patients.mdx")));
    }
}
