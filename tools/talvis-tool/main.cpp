// talvis-tool: the command-line companion for staff and scripts.
//   talvis-tool dump FILE [--tag T] [--filter EXPR] [--deleted]
//   talvis-tool count FILE [--filter EXPR]
//   talvis-tool import CSV [--pattern FILE], talvis-tool export [FILE] (ExchangeCommands.h)
#include "ExchangeCommands.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <map>

using namespace talvis;
using namespace talvis::dbf;

namespace {

struct Options {
    QString file;
    QString tag;
    QString filter;
    bool deleted = false;
};

void printErr(const QString &text) { std::fprintf(stderr, "talvis-tool: %s\n", text.toUtf8().constData()); }
void printOut(const QByteArray &line) { std::fwrite(line.constData(), 1, size_t(line.size()), stdout); }

const char kUsage[] = "использование:\n"
                      "  talvis-tool dump ФАЙЛ [--tag ТЕГ] [--filter ВЫРАЖЕНИЕ] [--deleted]\n"
                      "  talvis-tool count ФАЙЛ [--filter ВЫРАЖЕНИЕ]";

// The program's own tables open with their declared tags; others without any.
QList<TagDef> tagsFor(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.compare(QString::fromLatin1(tables::kPeopleFile), Qt::CaseInsensitive) == 0)
        return tables::peopleDef().tags;
    if (name.compare(QString::fromLatin1(tables::kCaliperFile), Qt::CaseInsensitive) == 0)
        return tables::caliperDef().tags;
    return {};
}

Result<std::unique_ptr<Table>> openTable(const Options &o)
{
    auto table = Table::openFile(o.file, Table::Access::ReadOnly, tagsFor(o.file));
    if (!table)
        return table.status();
    if (!o.tag.isEmpty())
        if (Status s = table.value()->setIndexTag(o.tag); !s)
            return s;
    if (!o.filter.isEmpty())
        if (Status s = table.value()->setFilter(o.filter); !s)
            return s;
    return table;
}

QByteArray jsonString(const QString &text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonValue(const Table &t, quint32 recNo, const FieldLayout &f)
{
    switch (f.type) {
    case FieldType::Character:
    case FieldType::Memo:
        return jsonString(t.textAt(recNo, f.name));
    case FieldType::Date: {
        const QDate date = t.dateAt(recNo, f.name);
        return date.isValid() ? jsonString(date.toString(QStringLiteral("yyyy-MM-dd"))) : QByteArray("null");
    }
    case FieldType::Logical: {
        const QString text = t.displayTextAt(recNo, f.name);
        return text == u"T" ? "true" : text == u"F" ? "false" : "null";
    }
    case FieldType::Integer:
    case FieldType::Numeric:
    case FieldType::Float: {
        // The digits as the table shows them, exact however long, and not
        // rounded to the field's decimals ("12.5" in an N(4,0) field).
        const QString text = t.displayTextAt(recNo, f.name).trimmed();
        static const QRegularExpression jsonNumber(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
        if (!jsonNumber.match(text).hasMatch())
            return "null";
        return text.toLatin1();
    }
    }
    return "null";
}

int dump(const Options &o)
{
    auto opened = openTable(o);
    if (!opened) {
        printErr(opened.message());
        return 1;
    }
    Table &t = *opened.value();
    std::vector<quint32> rows;
    if (o.deleted && o.tag.isEmpty()) {
        for (quint32 r = 1; r <= t.physicalCount(); ++r)
            if (t.passesFilterAt(r))
                rows.push_back(r);
    } else {
        rows = t.visibleRecNos();
    }
    for (quint32 r : rows) {
        QByteArray line = "{";
        for (const FieldLayout &f : t.layout().fields)
            line += jsonString(f.name) + ':' + jsonValue(t, r, f) + ',';
        line += "\"_recno\":" + QByteArray::number(r) + ",\"_deleted\":" + (t.isDeletedAt(r) ? "true" : "false") + "}\n";
        printOut(line);
    }
    return 0;
}

int count(const Options &o)
{
    auto opened = openTable(o);
    if (!opened) {
        printErr(opened.message());
        return 1;
    }
    printOut(QByteArray::number(opened.value()->exactCount()) + '\n');
    return 0;
}

struct Command {
    std::function<int(const Options &)> run;
    QStringList options; // accepted options; those taking a value end with '='
};

const std::map<QString, Command> &commands()
{
    static const std::map<QString, Command> table = {
        {QStringLiteral("dump"), {dump, {"--tag=", "--filter=", "--deleted"}}},
        {QStringLiteral("count"), {count, {"--filter="}}},
    };
    return table;
}

} // namespace

int main(int argc, char **argv)
{
    // The same date formats as the program's, whatever the system's locale.
    dates::useRussianFormats();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty())
        if (const std::optional<int> code = runExchangeCommand(args[0], args.mid(1)))
            return *code;
    if (args.isEmpty() || !commands().count(args[0])) {
        printErr(args.isEmpty() ? QStringLiteral("не указана команда") : QStringLiteral("неизвестная команда %1").arg(args[0]));
        std::fprintf(stderr, "%s\n%s\n", kUsage, kExchangeUsage);
        return 2;
    }
    const Command &command = commands().at(args[0]);
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!a.startsWith(u"--")) {
            if (!o.file.isEmpty()) {
                printErr(QStringLiteral("лишний аргумент %1").arg(a));
                return 2;
            }
            o.file = a;
            continue;
        }
        const bool takesValue = command.options.contains(a + u'=');
        if (!takesValue && !command.options.contains(a)) {
            printErr(QStringLiteral("неизвестный параметр %1").arg(a));
            return 2;
        }
        if (takesValue && i + 1 >= args.size()) {
            printErr(QStringLiteral("у параметра %1 нет значения").arg(a));
            return 2;
        }
        if (a == u"--tag")
            o.tag = args[++i];
        else if (a == u"--filter")
            o.filter = args[++i];
        else if (a == u"--deleted")
            o.deleted = true;
    }
    if (o.file.isEmpty()) {
        printErr(QStringLiteral("не указан файл таблицы"));
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    return command.run(o);
}
