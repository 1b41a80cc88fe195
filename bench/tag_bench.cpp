// The build of one index tag of a register file alone. Usage:
// bench_tag_bench FILE.dbf [TAG] [RUNS] (tag F, 3 runs by default). Each run
// opens the file read-only, builds the tag from its records and closes it;
// prints the build's wall time and its CPU time (every thread's), which a
// machine others are using moves much less. For profilers: the build is the
// only sorting the program does.
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>

using namespace talvis;
using namespace talvis::dbf;

namespace {

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_tag_bench FILE.dbf [TAG] [RUNS]\n");
        return 2;
    }
    const QString tag = args.size() > 2 ? args[2] : QStringLiteral("F");
    const int runs = args.size() > 3 ? args[3].toInt() : 3;
    for (int run = 0; run < runs; ++run) {
        auto table = Table::openFile(args[1], Table::Access::ReadOnly, tables::peopleReaderDef().tags);
        if (!table) {
            std::fprintf(stderr, "%s\n", table.message().toUtf8().constData());
            return 1;
        }
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuMs();
        table.value()->buildTags({tag});
        std::printf("tag %s of %u records: %.1f ms, CPU %.1f ms\n", qPrintable(tag), table.value()->physicalCount(),
                    double(wall.nsecsElapsed()) / 1e6, cpuMs() - cpu);
    }
    return 0;
}
