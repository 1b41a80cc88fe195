#pragma once

#include "platform/Status.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QList>
#include <QString>
#include <vector>

// The dBASE production index (.mdx) as a file: header, tag table, one tag
// header and a B-tree per tag, in 512-byte pages grouped two to a block.
// The index order itself is decided by the caller; this only lays it out.
namespace talvis::dbf::mdx {

struct TagContent {
    QString name;        // at most 10 characters
    QString expression;  // key expression text, ASCII
    char keyType = 'C';  // 'C' (text) or 'N' (number)
    int keyLength = 0;   // C: the expression's width (<= 100); N: 12
    bool unique = false;
    // Entries in tag order (unique tags already reduced to one per key):
    // recnos[i] is the 1-based record number of entry i and its key is the
    // keyLength bytes at keys[i * keyLength] (C: Windows-1251 text padded with
    // blanks; N: encodeNumericKey()).
    std::vector<quint32> recnos;
    QByteArray keys;
};

// 12-byte dBASE BCD key of a number.
QByteArray encodeNumericKey(double value);

// Writes the whole file for tableName (the DBF's name without extension).
Status write(QIODevice &out, const QString &tableName, const QList<TagContent> &tags, const QDate &date);
QByteArray toBytes(const QString &tableName, const QList<TagContent> &tags, const QDate &date);

} // namespace talvis::dbf::mdx
