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

// One tag as the writer reads it: its description, then its entries in tag
// order (unique tags already reduced to one per key), read one at a time so
// a large index is never held in memory twice.
struct TagSource {
    QString name;       // at most 10 characters
    QString expression; // key expression text, ASCII
    char keyType = 'C'; // 'C' (text) or 'N' (number)
    int keyLength = 0;  // C: the expression's width (<= 100); N: 12
    bool unique = false;

    virtual ~TagSource() = default;
    virtual qsizetype entryCount() const = 0;
    // The 1-based record number of an entry.
    virtual quint32 recnoAt(qsizetype entry) const = 0;
    // keyLength bytes: C: Windows-1251 text padded with blanks; N: encodeNumericKey().
    virtual void keyAt(qsizetype entry, char *out) const = 0;
};

// A tag whose entries are held in memory: recnos[i] is entry i and its key is
// the keyLength bytes at keys[i * keyLength].
struct TagContent : TagSource {
    std::vector<quint32> recnos;
    QByteArray keys;

    qsizetype entryCount() const override { return qsizetype(recnos.size()); }
    quint32 recnoAt(qsizetype entry) const override { return recnos[size_t(entry)]; }
    void keyAt(qsizetype entry, char *out) const override;
};

// What a tag looks like in the file, without its entries.
struct TagShape {
    QString name;
    QString expression;
    char keyType = 'C';
    int keyLength = 0;
    bool unique = false;
};

// Whether file (positioned anywhere) is laid out as this writer lays out
// an index of these tags for tableName: header, tag table and tag headers
// agree with them, and every page number they hold lies inside the file.
// Only the structure is looked at, not the entries, so it is quick; a file
// that passes may still list other records than the table holds.
bool looksSound(QIODevice &file, const QString &tableName, const QList<TagShape> &tags);

// 12-byte dBASE BCD key of a number.
QByteArray encodeNumericKey(double value);
void writeNumericKey(char *key12, double value);

// Writes the whole file for tableName (the DBF's name without extension).
Status write(QIODevice &out, const QString &tableName, const QList<const TagSource *> &tags, const QDate &date);

// Tags handed to the writer one at a time, so that an index need not hold
// every tag's entries at once: take(i) comes just before tag i's pages are
// written, done(i) right after them.
struct TagSequence {
    virtual ~TagSequence() = default;
    // Valid until done(i); described as shapes[i] is.
    virtual const TagSource *take(qsizetype i) = 0;
    virtual void done(qsizetype i) = 0;
};
// The same bytes as write() for the same tags. The file header, which names
// every tag's pages, is written last, so out must be able to seek.
Status write(QIODevice &out, const QString &tableName, const QList<TagShape> &shapes, TagSequence &tags,
             const QDate &date);
Status write(QIODevice &out, const QString &tableName, const QList<TagContent> &tags, const QDate &date);
QByteArray toBytes(const QString &tableName, const QList<TagContent> &tags, const QDate &date);

} // namespace talvis::dbf::mdx
