#include "exchange/import/PupilListReader.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace talvis::exchange {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr qsizetype kBomBytes = 3;

// The place of the first CR or LF in data[from, size), or -1. Searched with
// the C library's memchr a window at a time, LF first and then CR only before
// it: a line ending in LF or CR LF costs two short searches, and a list whose
// lines end in CR alone never searches far ahead for an LF.
qsizetype lineEnd(const char *data, qsizetype from, qsizetype size)
{
    constexpr qsizetype kWindow = 1024;
    for (qsizetype start = from; start < size; start += kWindow) {
        const qsizetype stop = std::min(size, start + kWindow);
        const void *lf = std::memchr(data + start, '\n', size_t(stop - start));
        const qsizetype limit = lf ? static_cast<const char *>(lf) - data : stop;
        if (const void *cr = std::memchr(data + start, '\r', size_t(limit - start)))
            return static_cast<const char *>(cr) - data;
        if (lf)
            return limit;
    }
    return -1;
}

// Checks UTF-8 piece by piece: shortest forms only, no surrogates, nothing
// beyond U+10FFFF.
class Utf8Check {
public:
    void feed(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size && valid_; ++i) {
            const unsigned char b = static_cast<unsigned char>(data[i]);
            if (pending_ == 0) {
                if (b < 0x80)
                    continue;
                nonAscii_ = true;
                low_ = 0x80;
                high_ = 0xBF;
                if (b >= 0xC2 && b <= 0xDF) {
                    pending_ = 1;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    pending_ = 2;
                    if (b == 0xE0)
                        low_ = 0xA0; // shorter form exists
                    else if (b == 0xED)
                        high_ = 0x9F; // surrogates
                } else if (b >= 0xF0 && b <= 0xF4) {
                    pending_ = 3;
                    if (b == 0xF0)
                        low_ = 0x90;
                    else if (b == 0xF4)
                        high_ = 0x8F; // beyond U+10FFFF
                } else {
                    valid_ = false;
                }
            } else {
                if (b < low_ || b > high_) {
                    valid_ = false;
                    continue;
                }
                low_ = 0x80;
                high_ = 0xBF;
                --pending_;
            }
        }
    }
    // Valid UTF-8 as a whole (no sequence cut off at the end).
    bool valid() const { return valid_ && pending_ == 0; }
    // A byte seen so far breaks the rules (a sequence still open at the end
    // of a piece may go on in the next).
    bool broken() const { return !valid_; }
    bool sawNonAscii() const { return nonAscii_; }

private:
    int pending_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    bool valid_ = true;
    bool nonAscii_ = false;
};

} // namespace

PupilListReader::PupilListReader(const QString &path)
    : file_(path), shownPath_(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()))
{
}

Result<std::unique_ptr<PupilListReader>> PupilListReader::open(const QString &path)
{
    std::unique_ptr<PupilListReader> reader(new PupilListReader(path));
    if (QFileInfo(path).isDir())
        return Status::failure(
            QStringLiteral("Не удалось открыть файл %1: это папка, а не список учеников.").arg(reader->shownPath_));
    if (!reader->file_.open(QIODevice::ReadOnly))
        return Status::failure(
            QStringLiteral("Не удалось открыть файл %1: %2").arg(reader->shownPath_, reader->file_.errorString()));
    if (reader->file_.isSequential()) {
        if (Status spooled = reader->spoolSequentialInput(); !spooled)
            return spooled;
    }
    if (Status detected = reader->detectEncoding(); !detected)
        return detected;
    return reader;
}

Status PupilListReader::spoolSequentialInput()
{
    spool_ = std::make_unique<QTemporaryFile>();
    if (!spool_->open())
        return Status::failure(QStringLiteral("Не удалось создать временный файл для списка %1: %2")
                                   .arg(shownPath_, spool_->errorString()));
    while (true) {
        const QByteArray chunk = file_.read(kChunkBytes);
        if (chunk.isEmpty()) {
            if (file_.error() != QFileDevice::NoError)
                return Status::failure(
                    QStringLiteral("Не удалось прочитать файл %1: %2").arg(shownPath_, file_.errorString()));
            break;
        }
        if (spool_->write(chunk) != chunk.size())
            return Status::failure(QStringLiteral("Не удалось записать временный файл для списка %1: %2")
                                       .arg(shownPath_, spool_->errorString()));
    }
    if (!spool_->flush())
        return Status::failure(QStringLiteral("Не удалось записать временный файл для списка %1: %2")
                                   .arg(shownPath_, spool_->errorString()));
    file_.close();
    file_.setFileName(spool_->fileName());
    if (!file_.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Не удалось открыть файл %1: %2").arg(shownPath_, file_.errorString()));
    return Status::success();
}

QString PupilListReader::encodingName() const
{
    return encoding_ == Encoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1251");
}

Status PupilListReader::detectEncoding()
{
    const auto readFailure = [this] {
        return Status::failure(QStringLiteral("Не удалось прочитать файл %1: %2").arg(shownPath_, file_.errorString()));
    };
    QByteArray chunk;
    Utf8Check check;
    bool bom = false;
    bool first = true;
    while (true) {
        chunk = file_.read(kChunkBytes);
        if (chunk.isEmpty()) {
            if (file_.error() != QFileDevice::NoError)
                return readFailure();
            break;
        }
        if (first) {
            bom = chunk.startsWith(kBom);
            first = false;
            if (bom)
                break; // the mark decides; the rest is checked line by line as it is read
        }
        check.feed(chunk.constData(), chunk.size());
        if (check.broken())
            break; // no longer UTF-8 whatever follows
    }
    if (bom || (check.valid() && check.sawNonAscii()))
        encoding_ = Encoding::Utf8;
    if (!file_.seek(bom ? kBomBytes : 0))
        return readFailure();
    return Status::success();
}

bool PupilListReader::fill()
{
    if (atEnd_)
        return false;
    if (pos_ > 0) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    const qsizetype before = buffer_.size();
    buffer_.resize(before + kChunkBytes);
    const qint64 got = file_.read(buffer_.data() + before, kChunkBytes);
    buffer_.resize(before + std::max<qint64>(got, 0));
    if (got < 0) {
        error_ = QStringLiteral("Не удалось прочитать файл %1: %2").arg(shownPath_, file_.errorString());
        atEnd_ = true;
        return false;
    }
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    return true;
}

bool PupilListReader::nextLineBytes(QByteArrayView &bytes)
{
    qsizetype searchFrom = pos_;
    while (true) {
        const char *data = buffer_.constData();
        const qsizetype end = lineEnd(data, searchFrom, buffer_.size());
        if (end >= 0) {
            // A CR as the buffer's last byte may be the first half of CR LF.
            if (data[end] == '\r' && end + 1 == buffer_.size() && !atEnd_) {
                const qsizetype offset = end - pos_;
                fill();
                if (!error_.isEmpty())
                    return false;
                searchFrom = pos_ + offset; // finds the same CR again
                continue;
            }
            bytes = QByteArrayView(buffer_).sliced(pos_, end - pos_);
            pos_ = end + 1;
            if (buffer_.at(end) == '\r' && pos_ < buffer_.size() && buffer_.at(pos_) == '\n')
                ++pos_;
            return true;
        }
        const qsizetype scanned = buffer_.size() - pos_;
        if (!fill()) {
            if (!error_.isEmpty())
                return false;
            if (pos_ < buffer_.size()) {
                bytes = QByteArrayView(buffer_).sliced(pos_);
                pos_ = buffer_.size();
                return true;
            }
            return false;
        }
        searchFrom = pos_ + scanned;
    }
}

bool PupilListReader::readLine(QString &line)
{
    QByteArrayView bytes;
    if (!nextLineBytes(bytes))
        return false;
    // Decoded over the line before, in its room when nobody else holds it.
    if (encoding_ == Encoding::Utf8)
        line = QString::fromUtf8(bytes);
    else
        cp1251::decodeInto(bytes, line);
    ++linesRead_;
    return true;
}

std::optional<OutsideCp1251> firstCharacterOutsideCp1251(QStringView text)
{
    const QByteArray encoded = cp1251::encode(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (encoded.at(i) != '?' || text.at(i) == u'?')
            continue;
        char32_t codePoint = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        return OutsideCp1251{codePoint, i};
    }
    return std::nullopt;
}

} // namespace talvis::exchange
