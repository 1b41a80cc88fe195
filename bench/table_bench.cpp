// Table layer timings on a synthetic register. Usage: bench_table_bench [N]
// [FOLDER] (default 100000 records, in a temporary folder; a folder given is
// kept, so other measurements can use the table). Prints each time and its ratio to a raw sequential read
// of the same file.
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace talvis;
using namespace talvis::dbf;

namespace {

const QStringList kSurnames = {QStringLiteral("Иванов"), QStringLiteral("Петров"),   QStringLiteral("Сидоров"),
                               QStringLiteral("Ёлкин"),  QStringLiteral("Кузнецов"), QStringLiteral("Смирнов"),
                               QStringLiteral("Попов"),  QStringLiteral("Васильев"), QStringLiteral("Жуков")};
const QStringList kNames = {QStringLiteral("Иван"),  QStringLiteral("Пётр"), QStringLiteral("Анна"),
                            QStringLiteral("Мария"), QStringLiteral("Олег"), QStringLiteral("Юлия")};

double ms(QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// The process's CPU time, every thread's: steadier than the wall clock on a
// machine others are using.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One record's values, made as a caller would make them before appending.
struct PatientValues {
    int idx = 0;
    bool female = false;
    QString fio;
    QDate birthday;
    QString address;
    QString insurance;
    QString info; // every third record has one
};

std::vector<PatientValues> makeValues(int from, int count, QRandomGenerator &rng)
{
    std::vector<PatientValues> made(size_t(qMax(count, 0)));
    for (int k = 0; k < count; ++k) {
        PatientValues &v = made[size_t(k)];
        const int i = from + k;
        v.idx = i;
        v.female = rng.bounded(2) == 0;
        v.fio = kSurnames[rng.bounded(kSurnames.size())] + (v.female ? QStringLiteral("а ") : QStringLiteral(" "))
                + kNames[rng.bounded(kNames.size())] + QStringLiteral(" ") + QString::number(i);
        v.birthday = QDate(1995 + rng.bounded(20), 1 + rng.bounded(12), 1 + rng.bounded(28));
        v.address = QStringLiteral("г. Москва, ул. Ленина, д. %1, кв. %2").arg(rng.bounded(200)).arg(i % 300);
        v.insurance = QString::number(10000000000LL + i);
        if (i % 3 == 0)
            v.info = QStringLiteral("Примечание к записи %1: осмотр пройден.").arg(i);
    }
    return made;
}

// The values are made a chunk at a time outside the timed part, so the
// time is the table's appending alone. appendTime: the appends and the
// closing of the batch; endTime: the closing alone (the last block and the
// disk sync; the index file waits for the flush).
bool appendPatients(Table &t, int from, int count, QRandomGenerator &rng, double *appendTime = nullptr,
                    double *endTime = nullptr, double *cpuTime = nullptr)
{
    constexpr int kChunk = 1024;
    QElapsedTimer timer;
    double spent = 0;
    double cpu = cpuMs();
    double cpuSpent = 0;
    timer.start();
    t.beginAppendBlocks();
    spent += ms(timer);
    for (int done = 0; done < count; done += kChunk) {
        const std::vector<PatientValues> values = makeValues(from + done, qMin(kChunk, count - done), rng);
        timer.restart();
        cpu = cpuMs();
        for (const PatientValues &v : values) {
            if (!t.append().ok() || !t.setInteger("IDX", v.idx).ok() || !t.setText("FIO", v.fio).ok()
                || !t.setText("SEX", v.female ? QStringLiteral("ж") : QStringLiteral("м")).ok()
                || !t.setDate("BIRTHDAY", v.birthday).ok() || !t.setText("ADDRESS", v.address).ok()
                || !t.setText("INSURANCE", v.insurance).ok())
                return false;
            if (!v.info.isEmpty() && !t.setText("INFO", v.info).ok())
                return false;
            if (const Status s = t.post(); !s) {
                std::fprintf(stderr, "%s\n", s.message().toUtf8().constData());
                return false;
            }
        }
        spent += ms(timer);
        cpuSpent += cpuMs() - cpu;
    }
    timer.restart();
    cpu = cpuMs();
    const bool ended = t.endAppendBlocks().ok();
    const double ending = ms(timer);
    if (cpuTime)
        *cpuTime = cpuSpent + cpuMs() - cpu;
    if (endTime)
        *endTime = ending;
    if (appendTime)
        *appendTime = spent + ending;
    return ended;
}

// Writes count records of recordLength bytes and memoBytes of memo blocks to
// two new files, sequentially, then syncs both; the time taken, or -1.
double syncedWrite(const QDir &dir, int recordLength, int count, qint64 memoBytes)
{
    QElapsedTimer timer;
    timer.start();
    QFile records(dir.filePath("floor.dbf"));
    QFile memos(dir.filePath("floor.dbt"));
    if (!records.open(QIODevice::WriteOnly) || !memos.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray chunk(recordLength * 1000, 'x');
    for (int i = 0; i < count; i += 1000)
        records.write(chunk.constData(), qint64(recordLength) * qMin(1000, count - i));
    const QByteArray memoChunk(256 << 10, 'm');
    for (qint64 done = 0; done < memoBytes; done += memoChunk.size())
        memos.write(memoChunk.constData(), qMin<qint64>(memoChunk.size(), memoBytes - done));
    const bool synced =
        records.flush() && memos.flush() && ::fsync(records.handle()) == 0 && ::fsync(memos.handle()) == 0;
    const double took = qMax(ms(timer), 0.001);
    records.close();
    memos.close();
    records.remove();
    memos.remove();
    return synced ? took : -1;
}

} // namespace

// The register is written by a child process, so the peak memory reported
// is that of opening and working with the table, not of writing it.
double buildInChild(int argc, char **argv, const QString &folder, int n)
{
    const pid_t child = fork();
    if (child == 0) {
        QRandomGenerator rng(42);
        QElapsedTimer timer;
        timer.start();
        bool ok = false;
        {
            QCoreApplication app(argc, argv);
            auto t = Table::open(folder, tables::peopleDef());
            ok = t && appendPatients(*t.value(), 1, n, rng);
        }
        const double took = ms(timer);
        std::printf("%-44s %10.1f ms\n", "building the table (appends in blocks)", took);
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return 0;
}

int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir temporary;
    const QDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path());
    if (argc > 2 && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[2]);
        return 1;
    }
    if (buildInChild(argc, argv, dir.path(), n) < 0) {
        std::fprintf(stderr, "cannot build the table\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QRandomGenerator rng(4242);
    QElapsedTimer timer;

    const QString path = dir.filePath("patients.dbf");
    const qint64 size = QFile(path).size();

    timer.restart();
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        while (f.read(block.data(), block.size()) > 0) {
        }
    }
    const double raw = qMax(ms(timer), 0.001);
    auto report = [raw](const char *what, double t) {
        std::printf("%-44s %10.1f ms  %8.1fx raw read\n", what, t, t / raw);
    };
    std::printf("records %d, table %lld bytes\n", n, qlonglong(size));
    report("raw sequential read", raw);

    QFile::remove(dir.filePath("patients.mdx"));
    timer.restart();
    auto opened = Table::open(dir.path(), tables::peopleDef());
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.message().toUtf8().constData());
        return 1;
    }
    Table &t = *opened.value();
    report("open (tags built when first needed)", ms(timer));
    std::printf("peak memory after opening %ld KiB, %.2fx the table file\n", peakKb(),
                double(peakKb()) * 1024 / double(size));
    t.setCompareOptions({true, false});

    timer.restart();
    (void)t.setFilter(QStringLiteral("(SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))"));
    const int yearCount = t.exactCount();
    report(qPrintable(QStringLiteral("birth-year filter counted (%1)").arg(yearCount)), ms(timer));

    timer.restart();
    (void)t.setFilter(QStringLiteral("(SUBSTR(FIO,1,4)='Ёлки')"));
    const int quickCount = t.exactCount();
    report(qPrintable(QStringLiteral("quick-search filter counted (%1)").arg(quickCount)), ms(timer));
    (void)t.setFilter(QString());

    timer.restart();
    (void)t.setIndexTag("F");
    report("tag F built on first use", ms(timer));
    timer.restart();
    const bool found = t.locatePrefix("FIO", QStringLiteral("Сидорова"));
    report(found ? "locate name prefix under tag F" : "locate name prefix under tag F (not found)", ms(timer));

    timer.restart();
    (void)t.setIndexTag("B");
    int walked = 0;
    for (bool ok = t.first(); ok && walked < 1000; ok = t.next())
        ++walked;
    report("tag B order, first 1000 records walked", ms(timer));
    (void)t.setIndexTag("");

    timer.restart();
    if (!t.flush().ok())
        return 1;
    report("other six tags built, index file written", ms(timer));

    const int extra = qMax(1, n / 10);
    const QString memoPath = dir.filePath("patients.dbt");
    const qint64 memoBefore = QFile(memoPath).size();
    double appendTime = 0;
    double endTime = 0;
    double appendCpu = 0;
    if (!appendPatients(t, n + 1, extra, rng, &appendTime, &endTime, &appendCpu))
        return 1;
    report(qPrintable(QStringLiteral("appending %1 records").arg(extra)), appendTime);
    report("  of which ending the batch (last block, sync)", endTime);
    report("  CPU time of the appends, every thread", appendCpu);
    // The command's end: the index file, rewritten whole, with every tag.
    timer.restart();
    if (!t.flush().ok())
        return 1;
    const double indexTime = ms(timer);
    report("index file written at the command's end", indexTime);
    // The baseline writes the records' bytes only, once, through the page
    // cache: not the memos (every third record's, a 512-byte block each in
    // the memo file) and no disk sync, both of which the appends include.
    {
        timer.restart();
        QFile out(dir.filePath("plain.bin"));
        out.open(QIODevice::WriteOnly);
        const QByteArray chunk(t.layout().recordLength * 1000, 'x');
        for (int i = 0; i < extra; i += 1000)
            out.write(chunk);
        out.flush();
        out.close();
        out.remove();
        const double plain = qMax(ms(timer), 0.001);
        std::printf("%-44s %10.1f ms  append/plain write %.1fx  with the index file %.1fx\n",
                    "plain buffered write of the same bytes", plain, appendTime / plain,
                    (appendTime + indexTime) / plain);
        // The floor of the appends: what they must put on disk, the records
        // and the memo blocks they added, each file written sequentially
        // and synced once, as the batch's end syncs both files.
        const double floor = syncedWrite(dir, t.layout().recordLength, extra, QFile(memoPath).size() - memoBefore);
        if (floor < 0)
            return 1;
        std::printf("%-44s %10.1f ms  floor/plain write %.1fx  append/floor %.1fx\n",
                    "the same records and memos written, synced", floor, floor / plain, appendTime / floor);
    }
    // One card save: a single post outside a batch, index file and disk sync included.
    timer.restart();
    if (!t.locate("IDX", qint64(n / 2)) || !t.edit().ok() || !t.setText("ADDRESS", QStringLiteral("новый адрес")).ok()
        || !t.post().ok())
        return 1;
    report("one edit posted (synced; index file at flush)", ms(timer));

    // The table has grown by the appended records: measured against its size now.
    const qint64 grown = QFile(path).size();
    std::printf("peak memory %ld KiB, %.2fx the table file as it is now (%lld bytes)\n", peakKb(),
                double(peakKb()) * 1024 / double(grown), qlonglong(grown));
    return 0;
}
