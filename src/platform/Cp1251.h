#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "platform/Status.h"

// Windows-1251, the code page of every file and table the program touches.
namespace talvis::cp1251 {

// Characters that Windows-1251 cannot hold become '?'.
QByteArray encode(QStringView text);
// The same written to out (text.size() bytes), without allocating.
void encodeTo(char *out, QStringView text);
QString decode(QByteArrayView bytes);
// The same written over out, reusing its room when out is not shared.
void decodeInto(QByteArrayView bytes, QString &out);
char16_t decodeByte(unsigned char byte);

// Letter case by the Windows-1251 rules: Latin and Cyrillic letters, Ё/ё.
unsigned char lowerByte(unsigned char byte);
unsigned char upperByte(unsigned char byte);
QString lower(QStringView text);
QString upper(QStringView text);

// Text files: Windows-1251, lines written with CR LF and no byte-order mark,
// read with CR LF, LF or CR line ends.
Result<QStringList> readLines(const QString &path);
QStringList splitLines(const QString &text);
// Replaces the file as a whole: a failed write leaves the old file intact.
Status writeLines(const QString &path, const QStringList &lines);
Status appendText(const QString &path, const QString &text);

} // namespace talvis::cp1251
