// talvis-tool: the command-line companion for staff and scripts.
//   talvis-tool dump FILE [--tag T] [--filter EXPR] [--deleted]
//   talvis-tool count FILE [--filter EXPR]
//   talvis-tool import CSV [--pattern FILE], talvis-tool export [FILE] (ExchangeCommands.h)
//   talvis-tool --version, talvis-tool --help, talvis-tool COMMAND --help
// Help asked for goes to standard output with exit status 0; wrong usage is
// reported on standard error with exit status 2; a failed command ends with 1.
#include "ExchangeCommands.h"
#include "Version.h"
#include "platform/DateFormat.h"
#include "platform/FileModes.h"
#include "platform/JsonText.h"
#include "platform/SystemError.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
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

// Output that cannot be written (a full disk, a closed pipe) ends the command
// with a message and a failure code: a script must not take a cut listing
// for a whole one.
bool printOut(const QByteArray &line)
{
    if (std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size()))
        return true;
    printErr(QStringLiteral("не удалось записать результат: %1").arg(describeLastSystemError()));
    return false;
}

int finishOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    printErr(QStringLiteral("не удалось записать результат: %1").arg(describeLastSystemError()));
    return 1;
}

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

// One value as JSON, appended to out.
void appendJsonValue(QByteArray &out, const Table &t, quint32 recNo, const FieldLayout &f)
{
    switch (f.type) {
    case FieldType::Character:
    case FieldType::Memo:
        json::appendString(out, t.textAt(recNo, f.name));
        return;
    case FieldType::Date:
        json::appendDate(out, t.dateAt(recNo, f.name));
        return;
    case FieldType::Logical: {
        const QString text = t.displayTextAt(recNo, f.name);
        out.append(text == u"T" ? "true" : text == u"F" ? "false" : "null");
        return;
    }
    case FieldType::Integer:
    case FieldType::Numeric:
    case FieldType::Float: {
        // The digits as the table shows them, exact however long, and not
        // rounded to the field's decimals ("12.5" in an N(4,0) field).
        const QString text = t.displayTextAt(recNo, f.name).trimmed();
        if (!json::isNumber(text)) {
            out.append("null");
            return;
        }
        out.append(text.toLatin1());
        return;
    }
    }
    out.append("null");
}

// rows (deleted ones among them) in the order of tag. Tags list live records
// only, so the rows are copied, all live, into a table in memory that orders
// them by the same tag; a unique tag keeps the first record of each key, as
// dBASE shows a unique index with deleted records visible.
std::vector<quint32> inTagOrder(const Table &t, const QString &tagName, const std::vector<quint32> &rows)
{
    TableDef def;
    def.level = t.definition().level;
    for (const FieldLayout &f : t.layout().fields)
        def.fields.append(FieldDef{f.name, f.type, f.length, f.decimals});
    for (const TagDef &tag : t.definition().tags)
        if (tag.name.compare(tagName, Qt::CaseInsensitive) == 0)
            def.tags.append(tag);
    std::unique_ptr<Table> copy = Table::createInMemory(def);
    if (!copy->setIndexTag(def.tags.value(0).name))
        return rows;
    for (quint32 r : rows) {
        if (!copy->append())
            return rows;
        for (const FieldLayout &f : t.layout().fields) {
            Status set;
            switch (f.type) {
            case FieldType::Character:
            case FieldType::Memo:
                set = copy->setText(f.name, t.textAt(r, f.name));
                break;
            case FieldType::Date:
                set = copy->setDate(f.name, t.dateAt(r, f.name));
                break;
            case FieldType::Logical: {
                const QString text = t.displayTextAt(r, f.name);
                if (text == u"T" || text == u"F")
                    set = copy->setBoolean(f.name, text == u"T");
                break;
            }
            case FieldType::Integer:
            case FieldType::Numeric:
            case FieldType::Float: {
                const QString text = t.displayTextAt(r, f.name).trimmed();
                bool whole = false;
                const qint64 integer = f.decimals == 0 ? text.toLongLong(&whole) : 0;
                bool ok = false;
                const double value = text.toDouble(&ok);
                if (whole)
                    set = copy->setInteger(f.name, integer);
                else if (ok)
                    set = copy->setNumber(f.name, value);
                break;
            }
            }
            (void)set; // a value the copy cannot hold only sorts as empty
        }
        if (!copy->post())
            return rows;
    }
    std::vector<quint32> ordered;
    for (quint32 n : copy->visibleRecNos())
        ordered.push_back(rows[n - 1]);
    return ordered;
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
    if (o.deleted) {
        for (quint32 r = 1; r <= t.physicalCount(); ++r)
            if (t.passesFilterAt(r))
                rows.push_back(r);
        if (!o.tag.isEmpty())
            rows = inTagOrder(t, o.tag, rows);
    } else {
        rows = t.visibleRecNos();
    }
    // Each field's name is escaped once; the lines are written into one
    // buffer that is reused, and handed to the output in large pieces.
    const QList<FieldLayout> &fields = t.layout().fields;
    std::vector<QByteArray> keys;
    keys.reserve(size_t(fields.size()));
    for (const FieldLayout &f : fields) {
        QByteArray key;
        json::appendString(key, f.name);
        key.append(':');
        keys.push_back(key);
    }
    constexpr qsizetype kFlushBytes = 64 * 1024;
    QByteArray buffer;
    buffer.reserve(kFlushBytes + 4096);
    for (quint32 r : rows) {
        buffer.append('{');
        const char *record = t.recordBytesAt(r);
        for (qsizetype i = 0; i < fields.size(); ++i) {
            buffer.append(keys[size_t(i)]);
            const FieldLayout &f = fields[i];
            // Texts and dates, most of a listing, straight from the stored
            // bytes; the rest through the table's readers.
            if (f.type == FieldType::Character)
                json::appendCp1251String(buffer, codec::textBytes(record, f));
            else if (f.type == FieldType::Date)
                json::appendDateDigits(buffer, codec::fieldBytes(record, f));
            else
                appendJsonValue(buffer, t, r, f);
            buffer.append(',');
        }
        buffer.append("\"_recno\":");
        buffer.append(QByteArray::number(r));
        buffer.append(t.isDeletedAt(r) ? ",\"_deleted\":true}\n" : ",\"_deleted\":false}\n");
        if (buffer.size() >= kFlushBytes) {
            if (!printOut(buffer))
                return 1;
            buffer.resize(0);
        }
    }
    if (!buffer.isEmpty() && !printOut(buffer))
        return 1;
    return finishOutput();
}

// One pass over the records read in large pieces: the table is not mapped,
// and its memo references are checked by the same pass.
int count(const Options &o)
{
    auto opened = Table::openFileForScan(o.file, tagsFor(o.file));
    if (!opened) {
        printErr(opened.message());
        return 1;
    }
    Table &t = *opened.value();
    const Status filtered = o.filter.isEmpty() ? Status::success() : t.setFilter(o.filter);
    quint64 visible = 0;
    // A damaged file is refused before a malformed filter, as when the open
    // itself checks the memo references.
    if (Status s = t.scanVisible([&visible](quint32, const char *) { ++visible; }); !s) {
        printErr(s.message());
        return 1;
    }
    if (!filtered) {
        printErr(filtered.message());
        return 1;
    }
    if (!printOut(QByteArray::number(visible) + '\n'))
        return 1;
    return finishOutput();
}

const char kOverview[] = "talvis-tool — работа с данными Тальвиса из командной строки.\n"
                         "Работает с той же папкой данных, что и программа ($XDG_DATA_HOME/talvis,\n"
                         "по умолчанию ~/.local/share/talvis, или папкой из ORNE/Caliper.conf);\n"
                         "пока программа запущена, import, export и backup отказываются работать.\n"
                         "\n"
                         "Команды:\n"
                         "  dump     записи таблицы строками JSON\n"
                         "  count    число видимых записей таблицы\n"
                         "  import   импорт списка учеников из CSV по шаблону (как кнопка «Импорт»)\n"
                         "  export   выгрузка списка в CSV (как кнопка «Экспорт»)\n"
                         "  backup   архив папки данных, как при выходе из программы\n"
                         "\n"
                         "  talvis-tool КОМАНДА --help   справка по команде\n"
                         "  talvis-tool --version        версия\n"
                         "\n"
                         "Код выхода: 0 — готово, 1 — ошибка (причина в потоке ошибок), 2 — неверный вызов.\n";

const std::map<QString, const char *> &commandHelp()
{
    static const std::map<QString, const char *> help = {
        {QStringLiteral("dump"), "talvis-tool dump ФАЙЛ [--tag ТЕГ] [--filter ВЫРАЖЕНИЕ] [--deleted]\n"
                                 "Выводит записи таблицы dBASE по одной на строку в виде JSON.\n"
                                 "  --tag ТЕГ             порядок по тегу индекса (I, F, B у patients.dbf)\n"
                                 "  --filter ВЫРАЖЕНИЕ    только записи, подходящие под фильтр (например \"SEX='ж'\")\n"
                                 "  --deleted             и записи, помеченные удалёнными\n"},
        {QStringLiteral("count"), "talvis-tool count ФАЙЛ [--filter ВЫРАЖЕНИЕ]\n"
                                  "Выводит число видимых записей таблицы (с фильтром — подходящих под него).\n"},
        {QStringLiteral("import"), "talvis-tool import ФАЙЛ.csv [--pattern ФАЙЛ_ШАБЛОНА]\n"
                                   "Добавляет учеников из списка CSV в журнал без вопросов.\n"
                                   "Шаблон по умолчанию — Defaults/IMPORT.PTN в папке программы пользователя,\n"
                                   "а если его там нет, то установленный вместе с программой.\n"},
        {QStringLiteral("export"), "talvis-tool export [ФАЙЛ.csv]\n"
                                   "Выгружает журнал в CSV; по умолчанию Exported/People.csv в папке программы.\n"},
        {QStringLiteral("backup"), "talvis-tool backup\n"
                                   "Удаляет файлы индексов и пишет архив папки данных в папку копий, как при выходе\n"
                                   "из программы; выводит имя архива.\n"},
    };
    return help;
}

bool asksForHelp(const QString &argument) { return argument == u"--help" || argument == u"-h"; }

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
    talvis::filemodes::restrictNewFilesToOwner();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == u"--version") {
        std::printf("talvis-tool %s\n", TALVIS_VERSION_STRING);
        return 0;
    }
    if (!args.isEmpty() && asksForHelp(args[0])) {
        std::fputs(kOverview, stdout);
        return 0;
    }
    if (args.size() > 1 && commandHelp().count(args[0]) && std::any_of(args.begin() + 1, args.end(), asksForHelp)) {
        std::fputs(commandHelp().at(args[0]), stdout);
        return 0;
    }
    if (!args.isEmpty())
        if (const std::optional<int> code = runExchangeCommand(args[0], args.mid(1)))
            return *code;
    if (args.isEmpty() || !commands().count(args[0])) {
        printErr(args.isEmpty() ? QStringLiteral("не указана команда")
                                : QStringLiteral("неизвестная команда %1").arg(args[0]));
        std::fprintf(stderr, "%s\n%s\nСправка: talvis-tool --help\n", kUsage, kExchangeUsage);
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
