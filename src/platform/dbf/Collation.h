#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Order of Windows-1251 texts in index tags and grids: Russian alphabetical
// order. Blank and punctuation first, then digits, Latin letters, Cyrillic
// letters; Ё/ё sorts with Е/е; letter case is a lesser difference than the
// letter itself (or none at all for tags that ignore case).
namespace talvis::dbf::collation {

// A key whose byte order (memcmp) is the collation order of text. Keys for
// texts of one width have one length, so they can be stored in flat arrays.
QByteArray sortKey(QByteArrayView cp1251Text, bool ignoreCase);
void appendSortKey(QByteArray &out, QByteArrayView cp1251Text, bool ignoreCase);
// Length of sortKey() for a text of textLength bytes.
int sortKeyLength(int textLength, bool ignoreCase);
// sortKey() of the text blank-padded (or cut) to width bytes, written to out
// (sortKeyLength(width) bytes), without allocating.
void writeSortKey(char *out, QByteArrayView cp1251Text, int width, bool ignoreCase);
// Eight bytes of the key from byte `from` on, for a text at least from + 8
// wide, as a number with the same order: the letters of those characters.
quint64 lettersAt(QByteArrayView cp1251Text, int from);
// Eight bytes of writeSortKey()'s key from byte `from` on (zeros past its
// end), as a big-endian number, without building the rest of the key: one
// table lookup per character the bytes cover.
quint64 keyChunk(QByteArrayView cp1251Text, int width, bool ignoreCase, int from);
// Whether the key of the text at this width has a set bit past its letters
// (a Ё, or a capital where case counts).
bool hasMarks(QByteArrayView cp1251Text, int width, bool ignoreCase);
// <0, 0, >0 like memcmp, in collation order.
int compare(QByteArrayView a, QByteArrayView b, bool ignoreCase);

// The order of numbers in a tag: a double as an unsigned number of the same
// order (-0 with 0), written big-endian as the key's eight bytes.
quint64 numberKey(double value);

} // namespace talvis::dbf::collation
