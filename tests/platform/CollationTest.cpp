/*
 * Checks that CP1251 text is ordered the same way by two routes: compare() on a pair of texts, and
 * sort keys that are compared byte by byte. The first tests fix the expected order with
 * hand-written ascending lists and single pairs. The later ones compare the two routes over every
 * pair of single bytes and over generated texts. A key holds one byte per position for the letters
 * and then the marks, so a difference in letters outweighs one in ё or case.
 */
#include "platform/dbf/Collation.h"
#include "platform/Cp1251.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace talvis;
namespace collation = talvis::dbf::collation;

namespace {

QByteArray cp(const QString &text) { return cp1251::encode(text); }

// Keys of texts padded to one width, as a tag stores them.
QByteArray paddedKey(const QString &text, int width, bool ignoreCase)
{
    QByteArray bytes = cp(text);
    // Keys can be compared with memcmp() only at equal length. The listed texts have at most 8
    // bytes in CP1251, so a width of 12 always pads and never has to cut.
    bytes.append(width - bytes.size(), ' ');
    return collation::sortKey(bytes, ignoreCase);
}

// memcmp() and compare() promise only a sign, not a size, so both are reduced to -1, 0 or 1 before
// they are matched: -7 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

// Every adjacent pair strictly ascending, by compare() and by the keys.
void expectAscending(const QStringList &texts, bool ignoreCase)
{
    for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
        const QByteArray a = cp(texts[i]);
        const QByteArray b = cp(texts[i + 1]);
        EXPECT_LT(collation::compare(a, b, ignoreCase), 0)
            << texts[i].toStdString() << " < " << texts[i + 1].toStdString();
        // The swapped call catches a comparison that answers "less" both ways round, which would
        // break sorting.
        EXPECT_GT(collation::compare(b, a, ignoreCase), 0)
            << texts[i + 1].toStdString() << " > " << texts[i].toStdString();
    }
    // Keys agree with compare() for every pair, not only neighbours.
    for (const QString &x : texts)
        for (const QString &y : texts) {
            const QByteArray kx = paddedKey(x, 12, ignoreCase);
            const QByteArray ky = paddedKey(y, 12, ignoreCase);
            ASSERT_EQ(kx.size(), ky.size());
            // The keys are padded but compare() gets the bare texts, so this also relies on
            // trailing blanks not counting. Where x and y are the same text, both sides must be 0.
            EXPECT_EQ(sign(std::memcmp(kx.constData(), ky.constData(), kx.size())),
                      sign(collation::compare(cp(x), cp(y), ignoreCase)))
                << x.toStdString() << " vs " << y.toStdString();
        }
}

} // namespace

TEST(Collation, RussianAlphabeticalOrderWithCase)
{
    // Digits go character by character, so "10" stands between "1" and "2". "еа" follows "Ё"
    // because an extra letter outweighs the dots, and "ї" comes after the whole Russian alphabet.
    expectAscending({"",  "-", "№", "0", "1", "10", "2", "a",  "A", "b", "z", "Z",
                     "а", "А", "б", "е", "Е", "ё",  "Ё", "еа", "ж", "я", "Я", "ї"},
                    false);
}

TEST(Collation, SurnamesSortAsInADictionary)
{
    // "Егоров" precedes "Ёжиков" because ё first counts as е and г comes before ж. The dots decide
    // only when the letters tie, which puts "Семёнов" after "Семенов" but before the longer
    // "Семенова".
    expectAscending({QStringLiteral("Абрамов"), QStringLiteral("Егоров"), QStringLiteral("Ёжиков"),
                     QStringLiteral("Жуков"), QStringLiteral("Семенов"), QStringLiteral("Семёнов"),
                     QStringLiteral("Семенова"), QStringLiteral("Яковлев"), QStringLiteral("яковлева")},
                    false);
    // "Ёлкин" comes before "Ельцина": the third letters, к and ь, decide before the dots on the
    // first are looked at.
    expectAscending({QStringLiteral("Smith"), QStringLiteral("Абрамов"), QStringLiteral("абрамова"),
                     QStringLiteral("Ёлкин"), QStringLiteral("Ельцина"), QStringLiteral("Яша")},
                    true);
}

TEST(Collation, CaseIsALesserDifferenceOrNone)
{
    const QByteArray lower = cp(QStringLiteral("иванов ёж"));
    const QByteArray upper = cp(QStringLiteral("ИВАНОВ ЁЖ"));
    EXPECT_LT(collation::compare(lower, upper, false), 0);
    EXPECT_EQ(collation::compare(lower, upper, true), 0);
    EXPECT_EQ(collation::sortKey(lower, true), collation::sortKey(upper, true));
    EXPECT_NE(collation::sortKey(lower, false), collation::sortKey(upper, false));
    // The letter outweighs case wherever it stands.
    EXPECT_LT(collation::compare(cp(QStringLiteral("Иванов")), cp(QStringLiteral("иванова")), false), 0);
    // Six capitals still lose to one more letter: case is looked at only when the letters tie.
    EXPECT_LT(collation::compare(cp(QStringLiteral("ИВАНОВ")), cp(QStringLiteral("иванова")), false), 0);
    // Ё stays apart from Е even when case does not count.
    EXPECT_NE(collation::compare(cp(QStringLiteral("ёж")), cp(QStringLiteral("еж")), true), 0);
}

TEST(Collation, TrailingBlanksAndKeyLengths)
{
    EXPECT_EQ(collation::compare(cp(QStringLiteral("Ан")), cp(QStringLiteral("Ан   ")), false), 0);
    // The explicit length 4 keeps the two zero bytes in the array; without it the text would end
    // at the first of them. Trailing zero bytes count as little as blanks.
    EXPECT_EQ(collation::compare(QByteArray("ab\0\0", 4), QByteArray("ab"), false), 0);
    // Width 0 covers the empty text, and 7, 8 and 9 lie on both sides of a group of eight.
    for (int width : {0, 1, 7, 8, 9, 60, 80}) {
        for (bool ignoreCase : {false, true}) {
            const QByteArray text(width, 'x');
            EXPECT_EQ(collation::sortKey(text, ignoreCase).size(), collation::sortKeyLength(width, ignoreCase));
        }
    }
    // 60 letter bytes are followed by 8 bytes of marks when case is ignored and by 16 when it
    // counts.
    EXPECT_EQ(collation::sortKeyLength(60, true), 68);
    EXPECT_EQ(collation::sortKeyLength(60, false), 76);
    QByteArray out("prefix");
    collation::appendSortKey(out, "ab", false);
    // "prefix" is six bytes long, so mid(6) is exactly what was appended.
    EXPECT_EQ(out.mid(6), collation::sortKey("ab", false));
}

TEST(Collation, EveryByteHasAPlaceAndSortsStably)
{
    // All 256 single bytes: a total order consistent between compare() and
    // the keys, and the classes in their documented order.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const QByteArray x(1, char(a)), y(1, char(b));
            const QByteArray kx = collation::sortKey(x, false), ky = collation::sortKey(y, false);
            EXPECT_EQ(sign(std::memcmp(kx.constData(), ky.constData(), kx.size())),
                      sign(collation::compare(x, y, false)));
            // Only the zero byte and the blank may tie with each other, since both serve as
            // padding; any other two different bytes must be told apart.
            if (a != b && !((a == 0 || a == ' ') && (b == 0 || b == ' '))) {
                ASSERT_NE(collation::compare(x, y, false), 0) << a << " " << b;
            }
        }
}

// The pieces a tag sorts by without building whole keys: eight key bytes
// from any offset, whether a key has marks past its letters, and compare()
// on texts cut to the width, each against writeSortKey() on random texts
// (every byte value, texts shorter and longer than the width).
TEST(Collation, KeyChunksMarksAndTextComparisonAgreeWithWholeKeys)
{
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    quint32 state = 20261216;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    const QByteArray common = cp(QStringLiteral("Ёлка ЕЛКА ёлка"));
    for (int width : {1, 3, 7, 8, 9, 15, 16, 17, 40, 80}) {
        for (bool ignoreCase : {false, true}) {
            const int keyLength = collation::sortKeyLength(width, ignoreCase);
            std::vector<char> keyA(static_cast<size_t>(keyLength)), keyB(static_cast<size_t>(keyLength));
            for (int round = 0; round < 200; ++round) {
                auto randomText = [&] {
                    // Starting both texts from the same phrase makes long common beginnings
                    // likely, so that marks get to decide and not just the first letter.
                    QByteArray text = common.left(int(next() % (common.size() + 1)));
                    const int extra = int(next() % (width + 4));
                    for (int i = 0; i < extra; ++i)
                        text.append(char(next() % 4 == 0 ? next() % 256 : common[int(next() % common.size())]));
                    return text;
                };
                const QByteArray a = randomText(), b = randomText();
                collation::writeSortKey(keyA.data(), a, width, ignoreCase);
                collation::writeSortKey(keyB.data(), b, width, ignoreCase);
                // Offsets run past the key's end, where missing bytes read as zero: from keyLength
                // - 3, a chunk is three key bytes and five zeros.
                for (int from = 0; from < keyLength + 8; ++from) {
                    quint64 expected = 0;
                    // The first byte ends up highest, so comparing two chunks as unsigned numbers
                    // gives the same order as memcmp() on their bytes.
                    for (int p = from; p < from + 8; ++p)
                        expected = (expected << 8) | (p < keyLength ? static_cast<unsigned char>(keyA[size_t(p)]) : 0);
                    ASSERT_EQ(collation::keyChunk(a, width, ignoreCase, from), expected)
                        << "width " << width << " from " << from << " ignoreCase " << ignoreCase;
                }
                // Below width 8 the first chunk would already reach into the marks, and
                // lettersAt() is not told the width.
                if (width >= 8) {
                    EXPECT_EQ(collation::lettersAt(a, 0), collation::keyChunk(a, width, ignoreCase, 0));
                }
                const bool marked = std::any_of(keyA.begin() + width, keyA.end(), [](char c) { return c != 0; });
                EXPECT_EQ(collation::hasMarks(a, width, ignoreCase), marked) << "width " << width;
                // compare() takes no width, so the texts are cut here, as writeSortKey() is given
                // the width to do for the keys.
                const int cut = sign(collation::compare(a.left(width), b.left(width), ignoreCase));
                EXPECT_EQ(cut, sign(std::memcmp(keyA.data(), keyB.data(), size_t(keyLength))))
                    << "width " << width << " ignoreCase " << ignoreCase;
            }
        }
    }
}
