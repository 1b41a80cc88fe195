// Temporary byte-order collation until the Russian collation is merged.
#include "platform/Cp1251.h"
#include "platform/dbf/Collation.h"

namespace talvis::dbf::collation {
QByteArray sortKey(QByteArrayView t, bool ignoreCase)
{
    QByteArray out;
    appendSortKey(out, t, ignoreCase);
    return out;
}
// Adds to what out already holds instead of clearing it. One byte of t gives one byte of key.
void appendSortKey(QByteArray &out, QByteArrayView t, bool ignoreCase)
{
    for (char c : t)
        out.append(ignoreCase ? char(cp1251::upperByte(uchar(c))) : c);
}
int sortKeyLength(int n, bool) { return n; }
// Orders by the bytes of the two keys; with ic, letters differing only in case tie.
int compare(QByteArrayView a, QByteArrayView b, bool ic) { return sortKey(a, ic).compare(sortKey(b, ic)); }
} // namespace talvis::dbf::collation
