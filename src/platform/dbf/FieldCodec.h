#pragma once

#include "platform/dbf/Layout.h"

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <optional>

// Reading and writing single field values inside a record buffer. Text is
// Windows-1251. Every reader accepts any bytes: a malformed value reads as
// empty rather than failing.
namespace talvis::dbf::codec {

constexpr char kLiveFlag = ' ';
constexpr char kDeletedFlag = '*';

inline QByteArrayView fieldBytes(const char *record, const FieldLayout &f)
{
    return QByteArrayView(record + f.offset, f.length);
}

// C and M: the text with trailing blanks removed (M: the block number text).
// A character field's stored bytes without the blanks and zero bytes that
// pad them: what readText decodes.
QByteArrayView textBytes(const char *record, const FieldLayout &f);
QString readText(const char *record, const FieldLayout &f);
// C: text encoded and cut to the width, blank-padded.
void writeText(char *record, const FieldLayout &f, QStringView text);

// D: YYYYMMDD; blanks or an invalid date read as a null QDate.
QDate readDate(const char *record, const FieldLayout &f);
// The year, month and day of a date's eight stored digits (YYYYMMDD); false
// when one of them is not a digit. Whether they make a real day is not asked.
bool readDateDigits(const char *digits, int &year, int &month, int &day);
// D: a null date writes blanks.
void writeDate(char *record, const FieldLayout &f, const QDate &date);

// I (per level), N and F: nullopt when blank / no value. N and F are read
// from their digits: a whole number anywhere in the 64-bit range exactly,
// nullopt for a fraction ("12.5" is not rounded to 13) or a number beyond
// that range, which no integer can hold.
std::optional<qint64> readInteger(const char *record, const FieldLayout &f, TableLevel level);
// N and F with decimals too: the nearest double, so past 15 significant
// digits approximate. Expressions and tags work with this value.

std::optional<double> readNumber(const char *record, const FieldLayout &f, TableLevel level);
// Fails (returns false) when the value does not fit the field's width.
bool writeInteger(char *record, const FieldLayout &f, TableLevel level, qint64 value);
bool writeNumber(char *record, const FieldLayout &f, TableLevel level, double value);

// L: T/t/Y/y true, F/f/N/n false, anything else no value.
std::optional<bool> readLogical(const char *record, const FieldLayout &f);
void writeLogical(char *record, const FieldLayout &f, std::optional<bool> value);

// An empty value of the field's type: blanks, or four zero bytes for a
// dBASE 7 integer (no value).
void clearField(char *record, const FieldLayout &f, TableLevel level);
// A record of empty values with a live delete flag.
QByteArray blankRecord(const RecordLayout &layout);

// The field's ordinary display text: N and F as their stored digits without
// padding zeros ("23.00000000" shows "23", "12.5" in an N(4,0) field "12.5",
// a 20-digit number all its digits), dates through dateFormat ("dd.MM.yyyy" style), text trimmed on
// the right, logical "T"/"F", empty for no value. Memo fields are not
// resolved here (the table reads the memo file).
QString displayText(const char *record, const FieldLayout &f, TableLevel level, const QString &dateFormat);

// dBASE 7 integer encoding: big-endian value XOR 0x80000000.
quint32 encodeDbase7Integer(qint32 value);
qint32 decodeDbase7Integer(quint32 stored);

} // namespace talvis::dbf::codec
