#pragma once

#include "platform/Status.h"
#include "platform/dbf/Layout.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// The table file itself: header, field descriptors and the record area of
// level-7 tables (68-byte header, 48-byte descriptors) and of FoxPro-flavoured
// ones (32-byte header and descriptors, 263-byte area after the terminator).
namespace talvis::dbf::dbffile {

constexpr char kTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;
constexpr unsigned char kLanguageDriverCp1251 = 0xC9;

struct Header {
    TableLevel level = TableLevel::DBase7;
    unsigned char version = 0;
    QDate updated;
    quint32 recordCount = 0;
    quint16 headerLength = 0;
    quint16 recordLength = 0;
    QList<FieldDef> fields;
};

// The bytes of a new file's header (descriptors and terminator included).
// hasIndex sets the production-index flag; tagged field names get their
// field flag on level-7 tables.
QByteArray buildHeader(TableLevel level, const QList<FieldDef> &fields, quint32 recordCount, const QDate &updated,
                       bool hasIndex, const QStringList &taggedFields = {});
// Version byte for a new file: 0x8C/0x04 for level 7 (with/without memo), 0x02 for FoxPro.
unsigned char versionFor(TableLevel level, const QList<FieldDef> &fields);

// Checks and decodes the start of a file of fileSize bytes. head holds at
// least the first min(fileSize, 64 KiB) bytes. Errors name fileName and the
// fault, in Russian.
Result<Header> parseHeader(const QByteArray &head, qint64 fileSize, const QString &fileName);

// Bytes 1-7 as they change with every post: update date and record count.
QByteArray countAndDate(quint32 recordCount, const QDate &updated);

} // namespace talvis::dbf::dbffile
