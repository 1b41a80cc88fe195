#include "exchange/export/ExportTableToCsv.h"

#include "platform/Cp1251.h"
#include "platform/FileCommit.h"
#include "platform/Prompts.h"
#include "platform/dbf/Table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <memory>

namespace talvis::exchange {

namespace {

constexpr qsizetype kChunkBytes = 256 * 1024;
const QString kWriteErrorType = QStringLiteral("EWriteError");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

void appendQuoted(QString &line, QStringView value)
{
    line.append(u'"');
    // Each inner quote doubled, the text between them appended in one piece.
    qsizetype from = 0;
    for (qsizetype quote = value.indexOf(u'"'); quote >= 0; quote = value.indexOf(u'"', from)) {
        line.append(value.mid(from, quote + 1 - from));
        line.append(u'"');
        from = quote + 1;
    }
    line.append(value.mid(from));
    line.append(u'"');
    line.append(u';');
}

// DD.MM.YYYY for the years a table holds, without a formatter per value.
void appendDate(QString &line, const QDate &date)
{
    const int year = date.year();
    if (year < 1 || year > 9999) {
        line.append(date.toString(kDateFormat));
        return;
    }
    const int day = date.day();
    const int month = date.month();
    const QChar text[10] = {QChar(u'0' + day / 10),    QChar(u'0' + day % 10),        QChar(u'.'),
                            QChar(u'0' + month / 10),  QChar(u'0' + month % 10),      QChar(u'.'),
                            QChar(u'0' + year / 1000), QChar(u'0' + year / 100 % 10), QChar(u'0' + year / 10 % 10),
                            QChar(u'0' + year % 10)};
    line.append(text, 10);
}

void appendValue(QString &line, const dbf::Table &table, const dbf::FieldLayout &field)
{
    switch (field.type) {
    case dbf::FieldType::Character:
    case dbf::FieldType::Memo:
        appendQuoted(line, table.text(field.name));
        return;
    case dbf::FieldType::Date: {
        // One fixed form whatever the system's locale, so that the default
        // import pattern reads an exported file back on any machine.
        const QDate date = table.date(field.name);
        line.append(u'"');
        if (date.isValid())
            appendDate(line, date);
        line.append(u'"');
        line.append(u';');
        return;
    }
    default:
        appendQuoted(line, table.displayText(field.name));
        return;
    }
}

// Buffers encoded lines and writes them in large pieces; remembers the first
// failure.
class ChunkWriter {
public:
    explicit ChunkWriter(QFileDevice &file) : file_(file) { buffer_.reserve(kChunkBytes + 4096); }

    bool writeLine(const QString &line)
    {
        buffer_ += cp1251::encode(line);
        buffer_ += "\r\n";
        return buffer_.size() < kChunkBytes || flush();
    }

    bool flush()
    {
        if (buffer_.isEmpty())
            return true;
        // A full disk shows as a short write, not as an error.
        const qint64 written = file_.write(buffer_);
        const bool whole = written == buffer_.size();
        buffer_.clear();
        return whole && file_.flush();
    }

private:
    QFileDevice &file_;
    QByteArray buffer_;
};

} // namespace

QString csvLine(const QStringList &values)
{
    QString line;
    for (const QString &value : values)
        appendQuoted(line, value);
    return line;
}

QString exportFailureText(const QString &errorType, const QString &errorMessage)
{
    return QStringLiteral("Исключение при экспорте —\n") + errorType + QStringLiteral(" -> ") + errorMessage;
}

namespace {

bool replacedWhole(const QString &fileName)
{
    // A device or a pipe (/dev/stdout) is written as it is: there is no old
    // contents to keep, and renaming over it would put a plain file in the
    // device's place.
    const QFileInfo existing(fileName);
    return !existing.exists() || existing.isFile();
}

} // namespace

Result<CsvWriteOutcome> writeTableToCsv(dbf::Table &table, const QString &fileName)
{
    // The lines go to a temporary file beside the target, which takes the
    // target's name only once it is complete and on the disk: an export that
    // fails or is killed halfway leaves the previous file whole.
    std::unique_ptr<QFileDevice> file;
    if (replacedWhole(fileName))
        file = std::make_unique<QSaveFile>(fileName);
    else
        file = std::make_unique<QFile>(fileName);
    auto *saveFile = qobject_cast<QSaveFile *>(file.get());
    const QString shown = QDir::toNativeSeparators(fileName);
    if (!file->open(QIODevice::WriteOnly | (saveFile ? QIODevice::OpenMode() : QIODevice::Truncate)))
        return Status::failure(QStringLiteral("Не удалось создать файл %1: %2").arg(shown, file->errorString()));
    CsvWriteOutcome outcome;
    const QList<dbf::FieldLayout> &fields = table.layout().fields;
    ChunkWriter writer(*file);

    QStringList names;
    for (const dbf::FieldLayout &field : fields)
        names.append(field.name);
    errno = 0;
    bool ok = writer.writeLine(csvLine(names));

    QString line;
    for (bool found = ok && table.first(); ok && found; found = table.next()) {
        line.clear();
        for (const dbf::FieldLayout &field : fields)
            appendValue(line, table, field);
        ok = writer.writeLine(line);
        ++outcome.records;
    }
    ok = ok && writer.flush();
    QString reason;
    if (!ok) {
        reason = writeFailureReason(*file);
        if (saveFile)
            saveFile->cancelWriting();
    } else if (saveFile) {
        reason = commitToDisk(*saveFile);
        ok = reason.isEmpty();
    }
    if (!ok) {
        outcome.errorType = kWriteErrorType;
        outcome.errorMessage = QStringLiteral("Не удалось записать файл %1: %2").arg(shown, reason);
    }
    if (!saveFile)
        file->close();
    return outcome;
}

Status ExportTableToCsv(dbf::Table &table, const QString &fileName, Prompts &prompts)
{
    Result<CsvWriteOutcome> written = writeTableToCsv(table, fileName);
    if (!written)
        return written.status();
    if (written->errorType)
        prompts.message(nullptr, QStringLiteral("«Омбрелия»"),
                        exportFailureText(*written->errorType, written->errorMessage), Prompts::Icon::None);
    return Status::success();
}

} // namespace talvis::exchange
