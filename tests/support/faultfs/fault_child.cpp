// Drives one kind of write for the fault-injection tests, run with the
// faultfs seam preloaded. Prints each record it stored to stdout as it goes
// ("stored N") and, when something fails, the message the user would see
// to stderr with exit code 1.
//   fault_child append FOLDER COUNT MEMO   COUNT new patients, each with a memo of MEMO characters
//   fault_child memo FOLDER MEMO           the first patient's memo replaced by a longer one
//   fault_child settings FILE              the settings file written
//   fault_child blocks FOLDER COUNT        COUNT new patients appended in blocks; after a failure
//                                          "agrees N" when the N records the table still holds
//                                          read back whole, "differs at N" when record N does not
#include "platform/dbf/Table.h"
#include "register/Tables.h"
#include "shell/settings/SettingsFile.h"

#include <QCoreApplication>
#include <cstdio>

using namespace talvis;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
}

QString nameOf(int i) { return QStringLiteral("Пациент %1").arg(i, 5, 10, QChar(u'0')); }
QString memoText(int i, int size) { return QStringLiteral("Запись %1: ").arg(i) + QString(size, QChar(u'ё')); }

// After a failed write the table holds what the file holds: every record
// it still counts reads back as it was appended.
void reportHeld(dbf::Table &t)
{
    const int held = t.exactCount();
    for (int i = 1; i <= held; ++i)
        if (!t.goTo(quint32(i)) || t.integer("IDX") != i || t.text("FIO") != nameOf(i)) {
            std::printf("differs at %d\n", i);
            return;
        }
    std::printf("agrees %d\n", held);
}

// Appends count records after those the table has, reporting each. In
// blocks, a failure also reports what the table still holds.
int append(const QString &folder, int count, int memoSize, bool blocks)
{
    auto opened = dbf::Table::open(folder, tables::peopleDef());
    if (!opened)
        return fail(opened.message());
    dbf::Table &t = *opened.value();
    auto failed = [&](const Status &s) {
        if (blocks)
            reportHeld(t);
        return fail(s.message());
    };
    const int before = int(t.physicalCount());
    if (blocks)
        t.beginAppendBlocks();
    for (int i = before + 1; i <= before + count; ++i) {
        Status s = t.append();
        if (s)
            s = t.setInteger("IDX", i);
        if (s)
            s = t.setText("FIO", nameOf(i));
        if (s && memoSize > 0)
            s = t.setText("INFO", memoText(i, memoSize));
        if (s)
            s = t.post();
        if (!s)
            return failed(s);
        std::printf("stored %d\n", i);
        std::fflush(stdout);
    }
    const Status ended = blocks ? t.endAppendBlocks() : t.flush();
    return ended ? 0 : failed(ended);
}

int replaceMemo(const QString &folder, int memoSize)
{
    auto opened = dbf::Table::open(folder, tables::peopleDef());
    if (!opened)
        return fail(opened.message());
    dbf::Table &t = *opened.value();
    if (!t.goTo(1))
        return fail(QStringLiteral("нет записи 1"));
    Status s = t.edit();
    if (s)
        s = t.setText("INFO", memoText(1, memoSize));
    if (s)
        s = t.post();
    if (s)
        s = t.flush();
    return s ? 0 : fail(s.message());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == "append")
        return append(args[1], args[2].toInt(), args[3].toInt(), false);
    if (args.size() == 3 && args[0] == "blocks")
        return append(args[1], args[2].toInt(), 0, true);
    if (args.size() == 3 && args[0] == "memo")
        return replaceMemo(args[1], args[2].toInt());
    if (args.size() == 2 && args[0] == "settings") {
        const Status s =
            SettingsFile(args[1], QString()).write(QStringLiteral("Школа № 5"), QStringLiteral("ttyS0"), true);
        return s ? 0 : fail(s.message());
    }
    return fail(QStringLiteral("usage: fault_child append|blocks|memo|settings ..."));
}
