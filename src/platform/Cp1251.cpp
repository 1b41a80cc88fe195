/*
 * Converts between UTF-16 text and Windows-1251 bytes, changes letter case by that code page, and
 * reads and writes text files in it. Every conversion is a lookup in one set of constant tables.
 * One UTF-16 unit always corresponds to one byte, so lengths match and position i means the same
 * character on both sides, which the case functions rely on. File functions convert whole contents
 * in memory and report failures as a Status with the reason.
 */
#include "platform/Cp1251.h"

#include "platform/FileCommit.h"

#include <QFile>
#include <QSaveFile>
#include <array>
#include <cerrno>

namespace talvis::cp1251 {

namespace {

// The code page's upper half, 0x80 to 0xFF (the lower half is ASCII), as the
// system's Windows-1251 decoder reads it (0x98, unassigned, as U+0098). Fixed
// here rather than asked of the decoder at the first use: that loads the
// converter's data at every process's start, for a table that never changes.
constexpr char16_t kUpperHalf[128] = {
    0x0402,
    0x0403,
    0x201A,
    0x0453,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x20AC,
    0x2030,
    0x0409,
    0x2039,
    0x040A,
    0x040C,
    0x040B,
    0x040F,
    0x0452,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x0098,
    0x2122,
    0x0459,
    0x203A,
    0x045A,
    0x045C,
    0x045B,
    0x045F,
    0x00A0,
    0x040E,
    0x045E,
    0x0408,
    0x00A4,
    0x0490,
    0x00A6,
    0x00A7,
    0x0401,
    0x00A9,
    0x0404,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x0407,
    0x00B0,
    0x00B1,
    0x0406,
    0x0456,
    0x0491,
    0x00B5,
    0x00B6,
    0x00B7,
    0x0451,
    0x2116,
    0x0454,
    0x00BB,
    0x0458,
    0x0405,
    0x0455,
    0x0457,
    // 0xC0 to 0xFF: А to я in alphabetical order, without Ё and ё.
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
};

// Worked out by the compiler: read-only data of the program, nothing to build at run time.
struct Tables {
    std::array<char16_t, 256> toUnicode{};
    // Indexed by a UTF-16 unit; 65536 entries cover every possible value, so encoding needs no
    // range check.
    std::array<unsigned char, 65536> fromUnicode{};
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};

    constexpr Tables()
    {
        // Byte 0x41 maps to itself, while 0xC0 takes kUpperHalf[0x40], which is 0x0410, the letter
        // А.
        for (int i = 0; i < 256; ++i)
            toUnicode[i] = i < 0x80 ? char16_t(i) : kUpperHalf[i - 0x80];
        // The filling must come before the inversion below, which then overwrites the 256
        // characters the code page has. Whatever is left encodes as '?'.
        fromUnicode.fill('?');
        for (int i = 0; i < 256; ++i)
            fromUnicode[toUnicode[i]] = static_cast<unsigned char>(i);
        // Each byte starts as its own lower and upper case, so digits, signs and letters without a
        // partner pass through unchanged.
        for (int i = 0; i < 256; ++i) {
            lower[i] = upper[i] = static_cast<unsigned char>(i);
        }
        // Sets one direction in each table: lower[0xC0] becomes 0xE0 and upper[0xE0] becomes 0xC0,
        // while lower[0xE0] keeps its own value from the loop above.
        auto pair = [this](int up, int low) {
            lower[up] = static_cast<unsigned char>(low);
            upper[low] = static_cast<unsigned char>(up);
        };
        for (int c = 'A'; c <= 'Z'; ++c)
            pair(c, c + 0x20);
        for (int c = 0xC0; c <= 0xDF; ++c)
            pair(c, c + 0x20);
        // These letters lie outside the regular ranges and at uneven distances, 0x10 for Ё but 2
        // for Ѓ, so each pair is given by hand.
        pair(0xA8, 0xB8); // Ё ё
        pair(0x80, 0x90); // Ђ ђ
        pair(0x81, 0x83); // Ѓ ѓ
        pair(0x8A, 0x9A); // Љ љ
        pair(0x8C, 0x9C); // Њ њ
        pair(0x8D, 0x9D); // Ќ ќ
        pair(0x8E, 0x9E); // Ћ ћ
        pair(0x8F, 0x9F); // Џ џ
        pair(0xA1, 0xA2); // Ў ў
        pair(0xA3, 0xBC); // Ј ј
        pair(0xA5, 0xB4); // Ґ ґ
        pair(0xAA, 0xBA); // Є є
        pair(0xAF, 0xBF); // Ї ї
        pair(0xB2, 0xB3); // І і
        pair(0xBD, 0xBE); // Ѕ ѕ
    }
};

constexpr Tables kTables;

constexpr const Tables &tables() { return kTables; }

} // namespace

// "Ёж" gives the bytes A8 E6. A character stored as a surrogate pair takes two units and so
// becomes two question marks.
QByteArray encode(QStringView text)
{
    const Tables &t = tables();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(t.fromUnicode[text.at(i).unicode()]);
    return out;
}

// Writes no terminating zero; the caller provides the room.
void encodeTo(char *out, QStringView text)
{
    const Tables &t = tables();
    const char16_t *src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(t.fromUnicode[src[i]]);
}

QString decode(QByteArrayView bytes)
{
    QString out;
    decodeInto(bytes, out);
    return out;
}

// Bytes go through unsigned char because plain char may be signed, and 0xC0 would then be a
// negative index. Every position is overwritten, so the old contents of out do not matter.
void decodeInto(QByteArrayView bytes, QString &out)
{
    const Tables &t = tables();
    out.resize(bytes.size());
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(t.toUnicode[static_cast<unsigned char>(bytes[i])]);
}

char16_t decodeByte(unsigned char byte) { return tables().toUnicode[byte]; }
unsigned char lowerByte(unsigned char byte) { return tables().lower[byte]; }
unsigned char upperByte(unsigned char byte) { return tables().upper[byte]; }

// Changes case on the encoded bytes and decodes them again, then repairs the characters that
// encoding lost.
QString lower(QStringView text)
{
    QByteArray bytes = encode(text);
    for (char &c : bytes)
        c = static_cast<char>(lowerByte(static_cast<unsigned char>(c)));
    // Characters outside the code page keep their own case rules.
    QString out = decode(bytes);
    // A '?' byte where the source has another character marks one outside the code page: Ω was
    // lost to '?' and is put back as ω. A real question mark is left alone.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (bytes[i] == '?' && text[i] != u'?')
            out[i] = text[i].toLower();
    return out;
}

QString upper(QStringView text)
{
    QByteArray bytes = encode(text);
    for (char &c : bytes)
        c = static_cast<char>(upperByte(static_cast<unsigned char>(c)));
    QString out = decode(bytes);
    // Only characters outside the code page get Unicode's rule. The sign µ is in it at 0xB5
    // without a partner, so it stays µ, although Unicode has a capital for it.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (bytes[i] == '?' && text[i] != u'?')
            out[i] = text[i].toUpper();
    return out;
}

// "a", CR LF, CR LF, "b" gives three lines with an empty one in the middle. A line end at the very
// end adds no empty line, and empty text gives an empty list.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty
            // line.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

Result<QStringList> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even after an error, so a partly read file shows only here.
    if (file.error() != QFileDevice::NoError)
        return Status::failure(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    return splitLines(decode(bytes));
}

// Each line gets a CR LF, the last one too, and an empty list makes an empty file. Line breaks
// inside an item are written as they are and would split it when read back.
Status writeLines(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("Не удалось создать файл %1: %2").arg(path, file.errorString()));
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += encode(line);
        bytes += "\r\n";
    }
    // Cleared so that writeFailureReason cannot pick up the error of some earlier call.
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        // The reason is taken before cancelWriting, whose own system calls may change errno.
        const QString reason = writeFailureReason(file);
        file.cancelWriting();
        return Status::failure(QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason));
    }
    if (const QString reason = commitToDisk(file); !reason.isEmpty())
        return Status::failure(QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason));
    return Status::success();
}

// Adds to the file in place, creating it if needed, and puts no line end after the text.
Status appendText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Status::failure(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = encode(text);
    // A write may get no further than Qt's buffer, so flush is checked too; a full disk may show
    // only there.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Status::failure(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
    return Status::success();
}

} // namespace talvis::cp1251
