#pragma once

#include "platform/Status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <memory>
#include <optional>

namespace talvis::exchange {

// A pupil list read one physical line at a time, so that a list of any size
// needs memory for a few lines only. Lines end at CR LF, LF or CR.
//
// Lists come from spreadsheets saved either in Windows-1251 or in UTF-8, and
// the file does not say which. The whole file is looked at once before the
// first line is handed out: a UTF-8 byte-order mark, or bytes that are valid
// UTF-8 and hold at least one non-ASCII character, mean UTF-8; anything else
// is Windows-1251. Russian text in Windows-1251 practically never forms valid
// UTF-8, while a UTF-8 list read as Windows-1251 turns every name into
// mojibake.
class PupilListReader {
public:
    enum class Encoding { Windows1251, Utf8 };

    // Opens the list and decides its encoding. A missing or unreadable file
    // (a folder included) is refused with a message naming it.
    static Result<std::unique_ptr<PupilListReader>> open(const QString &path);

    Encoding encoding() const { return encoding_; }
    QString encodingName() const;
    // The list's full path as messages show it.
    QString shownPath() const { return shownPath_; }

    // The next physical line, without its line end and without a byte-order
    // mark. False at the end of the list, or when reading failed (error()).
    bool readLine(QString &line);
    // Physical lines handed out so far.
    qint64 linesRead() const { return linesRead_; }
    // Why reading stopped early; empty at a normal end.
    QString error() const { return error_; }

private:
    explicit PupilListReader(const QString &path);
    Status spoolSequentialInput();
    Status detectEncoding();
    bool fill();
    // The bytes stay in the buffer until the next call.
    bool nextLineBytes(QByteArrayView &bytes);

    QFile file_;
    // A pipe's bytes, kept on disk so that the list can be read twice (once
    // to tell its encoding) without holding it in memory.
    std::unique_ptr<QTemporaryFile> spool_;
    QString shownPath_;
    Encoding encoding_ = Encoding::Windows1251;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool atEnd_ = false;
    qint64 linesRead_ = 0;
    QString error_;
};

// The first character of text that Windows-1251 cannot hold, as a whole code
// point, and its index in text; nothing when every character fits.
struct OutsideCp1251 {
    char32_t codePoint;
    qsizetype position;
};
std::optional<OutsideCp1251> firstCharacterOutsideCp1251(QStringView text);

} // namespace talvis::exchange
