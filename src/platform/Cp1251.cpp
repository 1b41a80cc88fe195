#include "platform/Cp1251.h"

#include "platform/FileCommit.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>
#include <cerrno>

namespace talvis::cp1251 {

namespace {

struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::array<unsigned char, 65536> fromUnicode{};
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};

    Tables()
    {
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        QStringDecoder decoder("windows-1251");
        const QString decoded = decoder.decode(all);
        Q_ASSERT(decoded.size() == 256);
        fromUnicode.fill('?');
        for (int i = 0; i < 256; ++i) {
            const char16_t ch = decoded.at(i).unicode();
            toUnicode[i] = ch;
            if (ch != 0xFFFD)
                fromUnicode[ch] = static_cast<unsigned char>(i);
        }
        for (int i = 0; i < 256; ++i) {
            lower[i] = upper[i] = static_cast<unsigned char>(i);
        }
        auto pair = [this](int up, int low) {
            lower[up] = static_cast<unsigned char>(low);
            upper[low] = static_cast<unsigned char>(up);
        };
        for (int c = 'A'; c <= 'Z'; ++c)
            pair(c, c + 0x20);
        for (int c = 0xC0; c <= 0xDF; ++c)
            pair(c, c + 0x20);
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

const Tables &tables()
{
    static const Tables t;
    return t;
}

} // namespace

QByteArray encode(QStringView text)
{
    const Tables &t = tables();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(t.fromUnicode[text.at(i).unicode()]);
    return out;
}

void encodeTo(char *out, QStringView text)
{
    const Tables &t = tables();
    const char16_t *src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(t.fromUnicode[src[i]]);
}

QString decode(QByteArrayView bytes)
{
    const Tables &t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(t.toUnicode[static_cast<unsigned char>(bytes[i])]);
    return out;
}

char16_t decodeByte(unsigned char byte) { return tables().toUnicode[byte]; }
unsigned char lowerByte(unsigned char byte) { return tables().lower[byte]; }
unsigned char upperByte(unsigned char byte) { return tables().upper[byte]; }

QString lower(QStringView text)
{
    QByteArray bytes = encode(text);
    for (char &c : bytes)
        c = static_cast<char>(lowerByte(static_cast<unsigned char>(c)));
    // Characters outside the code page keep their own case rules.
    QString out = decode(bytes);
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
    for (qsizetype i = 0; i < text.size(); ++i)
        if (bytes[i] == '?' && text[i] != u'?')
            out[i] = text[i].toUpper();
    return out;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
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
    if (file.error() != QFileDevice::NoError)
        return Status::failure(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    return splitLines(decode(bytes));
}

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
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const QString reason = writeFailureReason(file);
        file.cancelWriting();
        return Status::failure(QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason));
    }
    if (const QString reason = commitToDisk(file); !reason.isEmpty())
        return Status::failure(QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason));
    return Status::success();
}

Status appendText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Status::failure(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = encode(text);
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Status::failure(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
    return Status::success();
}

} // namespace talvis::cp1251
