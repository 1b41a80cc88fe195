/*
 * Turns a table's field list into the bytes of its header, and such bytes back into a Header.
 * buildHeader lays out the fixed part, one descriptor per field and a terminator, with the version
 * byte from versionFor and the date and record count from countAndDate. parseHeader goes the other
 * way and stops at the first inconsistency with a failure worded by damaged, so a Header comes
 * back only when lengths, fields and file size agree. Both directions pick their offsets by table
 * level, so a layout change has to be made in both.
 */
#include "platform/dbf/DbfFile.h"

#include <QtEndian>
#include <cstring>

namespace talvis::dbf::dbffile {

namespace {

constexpr int kDbase7HeaderSize = 68;
constexpr int kDbase7DescriptorSize = 48;
constexpr int kFoxHeaderSize = 32;
constexpr int kFoxDescriptorSize = 32;
constexpr int kFoxBacklinkSize = 263;

// The year is stored in one byte as its distance from 1900: 2024 becomes 124, and years outside
// 1900 to 2155 are clamped. An invalid date is written as 1 January 1900, which keeps month and
// day within what parseHeader accepts.
void putDate(char *dst, const QDate &date)
{
    const QDate d = date.isValid() ? date : QDate(1900, 1, 1);
    dst[0] = static_cast<char>(qBound(0, d.year() - 1900, 255));
    dst[1] = static_cast<char>(d.month());
    dst[2] = static_cast<char>(d.day());
}

bool knownType(char type)
{
    switch (type) {
    case 'C':
    case 'D':
    case 'N':
    case 'F':
    case 'L':
    case 'M':
    case 'I':
        return true;
    default:
        return false;
    }
}

Status damaged(const QString &fileName, const QString &fault)
{
    return Status::failure(QStringLiteral("Файл таблицы «%1» повреждён: %2.").arg(fileName, fault));
}

} // namespace

// Both level-7 values have 4 in their low three bits, which is how parseHeader recognises the
// level again.
unsigned char versionFor(TableLevel level, const QList<FieldDef> &fields)
{
    if (level == TableLevel::FoxPro)
        return 0x02;
    for (const FieldDef &f : fields)
        if (f.type == FieldType::Memo)
            return 0x8C;
    return 0x04;
}

QByteArray countAndDate(quint32 recordCount, const QDate &updated)
{
    // The date fills bytes 0-2 and the count bytes 3-6, so the block belongs at file offset 1.
    QByteArray bytes(7, '\0');
    putDate(bytes.data(), updated);
    qToLittleEndian<quint32>(recordCount, bytes.data() + 3);
    return bytes;
}

QByteArray buildHeader(TableLevel level, const QList<FieldDef> &fields, quint32 recordCount, const QDate &updated,
                       bool hasIndex, const QStringList &taggedFields)
{
    const bool level7 = level == TableLevel::DBase7;
    const int headerSize = level7 ? kDbase7HeaderSize : kFoxHeaderSize;
    const int descriptorSize = level7 ? kDbase7DescriptorSize : kFoxDescriptorSize;
    // Two fields give 68 + 2 * 48 + 1 = 165 bytes on level 7 and 32 + 2 * 32 + 1 + 263 = 360 on
    // FoxPro; the 1 is the terminator.
    const int headerLength = headerSize + descriptorSize * int(fields.size()) + 1 + (level7 ? 0 : kFoxBacklinkSize);
    const RecordLayout layout = RecordLayout::fromFields(level, fields);

    // Zero filling matters: bytes not set below must read as zero, including the padding after
    // each name.
    QByteArray bytes(headerLength, '\0');
    char *h = bytes.data();
    h[0] = static_cast<char>(versionFor(level, fields));
    std::memcpy(h + 1, countAndDate(recordCount, updated).constData(), 7);
    qToLittleEndian<quint16>(quint16(headerLength), h + 8);
    qToLittleEndian<quint16>(quint16(layout.recordLength), h + 10);
    // Level 7: production index present. FoxPro reads the same byte as "structural
    // .cdx", which these tables do not have (their index is an .mdx).
    h[28] = (hasIndex && level7) ? 0x01 : 0x00;
    h[29] = static_cast<char>(kLanguageDriverCp1251);

    for (int i = 0; i < fields.size(); ++i) {
        char *d = h + headerSize + i * descriptorSize;
        // Cut one byte short of the name area (32 or 11 bytes), so at least one zero is left to
        // end the name.
        const QByteArray name = fields[i].name.toUpper().toLatin1().left(level7 ? 31 : 10);
        std::memcpy(d, name.constData(), name.size());
        const int typeAt = level7 ? 32 : 11;
        d[typeAt] = static_cast<char>(fields[i].type);
        if (level7) {
            d[33] = static_cast<char>(fields[i].length);
            d[34] = static_cast<char>(fields[i].decimals);
            if (taggedFields.contains(fields[i].name, Qt::CaseInsensitive))
                d[37] = 0x01;
        } else {
            // FoxPro descriptors also carry the field's position within the record, taken from the
            // layout that gave the record length above.
            qToLittleEndian<quint32>(quint32(layout.fields[i].offset), d + 12);
            d[16] = static_cast<char>(fields[i].length);
            d[17] = static_cast<char>(fields[i].decimals);
        }
    }
    h[headerSize + descriptorSize * fields.size()] = kTerminator;
    return bytes;
}

Result<Header> parseHeader(const QByteArray &head, qint64 fileSize, const QString &fileName)
{
    if (fileSize < kFoxHeaderSize || head.size() < kFoxHeaderSize)
        return damaged(fileName, QStringLiteral("файл короче заголовка"));
    const auto *u = reinterpret_cast<const unsigned char *>(head.constData());
    Header header;
    header.version = u[0];
    // The low three bits hold the level, so 0x04 and 0x8C both count as level 7; every other
    // accepted version is read with the FoxPro offsets.
    header.level = (u[0] & 0x07) == 4 ? TableLevel::DBase7 : TableLevel::FoxPro;
    const bool level7 = header.level == TableLevel::DBase7;
    if ((u[0] & 0x07) != 4 && (u[0] & 0x07) != 3 && (u[0] & 0x07) != 2 && u[0] != 0x30 && u[0] != 0x31 && u[0] != 0xF5)
        return damaged(fileName, QStringLiteral("неизвестная версия файла 0x%1").arg(u[0], 2, 16, QChar(u'0')));
    // An implausible month or day is no reason to refuse the table; the date just stays unset.
    if (u[2] >= 1 && u[2] <= 12 && u[3] >= 1 && u[3] <= 31)
        header.updated = QDate(1900 + u[1], u[2], u[3]);
    header.recordCount = qFromLittleEndian<quint32>(u + 4);
    header.headerLength = qFromLittleEndian<quint16>(u + 8);
    header.recordLength = qFromLittleEndian<quint16>(u + 10);

    const int headerSize = level7 ? kDbase7HeaderSize : kFoxHeaderSize;
    const int descriptorSize = level7 ? kDbase7DescriptorSize : kFoxDescriptorSize;
    // There must be room for at least one descriptor and the terminator.
    if (header.headerLength < headerSize + descriptorSize + 1)
        return damaged(fileName, QStringLiteral("неверная длина заголовка (%1)").arg(header.headerLength));
    // The loop below indexes head up to headerLength, so head itself must reach that far, not only
    // the file.
    if (header.headerLength > fileSize || header.headerLength > head.size())
        return damaged(fileName, QStringLiteral("файл короче заголовка"));
    if (header.recordLength < 2)
        return damaged(fileName, QStringLiteral("неверная длина записи (%1)").arg(header.recordLength));

    int pos = headerSize;
    // Starts at 1 for the deletion mark that precedes the fields in each record.
    int sum = 1;
    while (true) {
        if (pos >= header.headerLength)
            return damaged(fileName, QStringLiteral("нет конца списка полей"));
        // The terminator is looked for before the descriptor's room is checked, because the last
        // one may stand in the header's final byte.
        if (head[pos] == kTerminator)
            break;
        if (pos + descriptorSize > header.headerLength)
            return damaged(fileName, QStringLiteral("описание поля выходит за заголовок"));
        const char *d = head.constData() + pos;
        const int nameMax = level7 ? 32 : 11;
        // The length is bounded because a name may fill its whole area without a closing zero.
        const QByteArray name = QByteArray(d, int(qstrnlen(d, nameMax))).trimmed();
        const char type = d[level7 ? 32 : 11];
        const int length = static_cast<unsigned char>(d[level7 ? 33 : 16]);
        const int decimals = static_cast<unsigned char>(d[level7 ? 34 : 17]);
        const int number = int(header.fields.size()) + 1;
        if (name.isEmpty())
            return damaged(fileName, QStringLiteral("поле %1 без имени").arg(number));
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                return damaged(fileName, QStringLiteral("недопустимое имя поля %1").arg(number));
        if (!knownType(type))
            return damaged(fileName, QStringLiteral("неизвестный тип поля %1").arg(QString::fromLatin1(name)));
        // Integers and dates have a fixed width; a zero length is refused for every type.
        if (length == 0 || (type == 'I' && length != 4) || (type == 'D' && length != 8))
            return damaged(fileName, QStringLiteral("неверная длина поля %1").arg(QString::fromLatin1(name)));
        header.fields.append(
            FieldDef{QString::fromLatin1(name).toUpper(), static_cast<FieldType>(type), length, decimals});
        sum += length;
        pos += descriptorSize;
    }
    if (header.fields.isEmpty())
        return damaged(fileName, QStringLiteral("нет ни одного поля"));
    // Field positions follow from the lengths, so a different total would mean reading fields from
    // the wrong bytes.
    if (sum != header.recordLength)
        return damaged(fileName,
                       QStringLiteral("длина записи %1 не соответствует полям (%2)").arg(header.recordLength).arg(sum));
    // Computed in 64 bits, since count times length can pass 32. With a 360-byte header and
    // 21-byte records, 10 records need 570 bytes; a 500-byte file is refused with room for (500 -
    // 360) / 21 = 6. Extra bytes at the end are accepted.
    const qint64 needed = qint64(header.headerLength) + qint64(header.recordCount) * header.recordLength;
    if (needed > fileSize)
        return damaged(fileName, QStringLiteral("файл обрезан: записей по заголовку %1, в файле места на %2")
                                     .arg(header.recordCount)
                                     .arg((fileSize - header.headerLength) / header.recordLength));
    return header;
}

} // namespace talvis::dbf::dbffile
