#include "exchange/export/ExportTableToCsv.h"

#include "platform/Cp1251.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"
#include "platform/ui/Prompts.h"

#include <QDir>
#include <QFile>

namespace talvis::exchange {

namespace {

constexpr qsizetype kChunkBytes = 256 * 1024;
const QString kWriteErrorType = QStringLiteral("EWriteError");

void appendQuoted(QString &line, const QString &value)
{
    line.append(u'"');
    if (value.contains(u'"')) {
        QString doubled = value;
        line.append(doubled.replace(QStringLiteral("\""), QStringLiteral("\"\"")));
    } else {
        line.append(value);
    }
    line.append(QStringLiteral("\";"));
}

QString valueText(const dbf::Table &table, const dbf::FieldLayout &field)
{
    switch (field.type) {
    case dbf::FieldType::Character:
    case dbf::FieldType::Memo:
        return table.text(field.name);
    case dbf::FieldType::Date:
        return dates::format(table.date(field.name));
    default:
        return table.displayText(field.name);
    }
}

// Buffers encoded lines and writes them in large pieces; remembers the first
// failure.
class ChunkWriter {
public:
    explicit ChunkWriter(QFile &file) : file_(file) { buffer_.reserve(kChunkBytes + 4096); }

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
    QFile &file_;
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

Result<CsvWriteOutcome> writeTableToCsv(dbf::Table &table, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Status::failure(QStringLiteral("Не удалось создать файл %1: %2")
                                   .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    CsvWriteOutcome outcome;
    const QList<dbf::FieldLayout> &fields = table.layout().fields;
    ChunkWriter writer(file);

    QStringList names;
    for (const dbf::FieldLayout &field : fields)
        names.append(field.name);
    bool ok = writer.writeLine(csvLine(names));

    QString line;
    for (bool found = ok && table.first(); ok && found; found = table.next()) {
        line.clear();
        for (const dbf::FieldLayout &field : fields)
            appendQuoted(line, valueText(table, field));
        ok = writer.writeLine(line);
        ++outcome.records;
    }
    ok = ok && writer.flush();
    if (!ok) {
        outcome.errorType = kWriteErrorType;
        outcome.errorMessage = QStringLiteral("Не удалось записать файл %1: %2")
                                   .arg(QDir::toNativeSeparators(fileName), file.errorString());
    }
    file.close();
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
