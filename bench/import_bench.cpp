// Import of a 100 000-line pupil list into an empty register, against
// Python's csv module reading the same file; and the memory the import takes
// against the size of the list: the list is read as a stream, so a list of
// rejected records (the register does not grow) must take next to nothing,
// and a list of accepted ones no more than the register it builds.
#include "pupil_list.h"

#include "exchange/import/PupilImport.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace talvis;

namespace {

// Peak resident memory of this process in bytes (VmHWM), or -1.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Starts a new peak at the present resident size; false where the system
// cannot (then the peak covers the whole run and the figures are upper bounds).
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A list of lines school records whose birthday cannot be read, written a
// piece at a time so that writing it does not raise the peak itself.
bool writeRejectedList(const QString &path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece;
    for (int i = 0; i < lines; ++i) {
        piece += cp1251::encode(QStringLiteral("12;5А;Иванова;Мария;Петровна;ж;нет данных;г. Орёл;"
                                               "\"ул. Ленина; д. %1\";%2;%3;I-ТД %4\r\n")
                                    .arg(i % 120)
                                    .arg(10000000000LL + i)
                                    .arg(5700000000000000LL + i)
                                    .arg(100000 + i));
        if (piece.size() > (1 << 20)) {
            if (file.write(piece) != piece.size())
                return false;
            piece.clear();
        }
    }
    return file.write(piece) == piece.size();
}

struct Measured {
    Result<exchange::ImportOutcome> outcome;
    qint64 peakGrowth = -1;
};

Measured importMeasured(dbf::Table &people, const QString &csv, const QString &pattern)
{
    const bool reset = resetPeak();
    const qint64 before = peakResidentBytes();
    Measured m{exchange::importPupilList(people, csv, pattern, QDateTime::currentDateTime())};
    const qint64 after = peakResidentBytes();
    if (reset && before >= 0 && after >= 0)
        m.peakGrowth = after - before;
    return m;
}

double mib(qint64 bytes) { return bytes / 1048576.0; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString pattern = dir.filePath("IMPORT.PTN");
    QFile patternFile(pattern);
    if (!patternFile.open(QIODevice::WriteOnly)
        || patternFile.write(cp1251::encode(QString::fromUtf8(bench::kPattern))) <= 0) {
        std::fprintf(stderr, "cannot write the pattern in %s\n", qPrintable(dir.path()));
        return 1;
    }
    patternFile.close();

    // Memory first, before the timed part fills this process.
    {
        constexpr int kRejected = 600000;
        const QString csv = dir.filePath("rejected.csv");
        QDir().mkpath(dir.filePath("rejected"));
        auto people = dbf::Table::open(dir.filePath("rejected"), tables::peopleDef());
        if (!writeRejectedList(csv, kRejected) || !people) {
            std::fprintf(stderr, "cannot prepare the list of rejected records\n");
            return 1;
        }
        const Measured m = importMeasured(*people.value(), csv, pattern);
        if (!m.outcome || m.outcome->rejected != kRejected) {
            std::fprintf(stderr, "the list of rejected records was not read to its end\n");
            return 1;
        }
        const qint64 size = QFileInfo(csv).size();
        std::printf("list of %d rejected records: %.1f MiB\n", kRejected, mib(size));
        if (m.peakGrowth >= 0)
            std::printf("peak memory growth while importing it: %.2f MiB, ratio to the file: %.4f (aim: near 0)\n",
                        mib(m.peakGrowth), double(m.peakGrowth) / size);
        else
            std::printf("peak memory cannot be measured on this system\n");
        QFile::remove(csv);
    }

    constexpr int kLines = 100000;
    const QString csv = dir.filePath("pupils.csv");
    if (!bench::writePupilList(csv, kLines)) {
        std::fprintf(stderr, "cannot write the test files in %s\n", qPrintable(dir.path()));
        return 1;
    }
    auto people = dbf::Table::open(dir.path(), tables::peopleDef());
    if (!people) {
        std::fprintf(stderr, "%s\n", qPrintable(people.message()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const Measured m = importMeasured(*people.value(), csv, pattern);
    const double importSeconds = timer.nsecsElapsed() / 1e9;
    const Result<exchange::ImportOutcome> &outcome = m.outcome;
    if (!outcome || outcome->failure || outcome->imported != kLines) {
        std::fprintf(stderr, "import failed: %s\n",
                     qPrintable(!outcome           ? outcome.message()
                                : outcome->failure ? outcome->failure->boxText()
                                                   : QStringLiteral("rows missing")));
        return 1;
    }
    const qint64 listSize = QFileInfo(csv).size();
    const qint64 tableSize = QFileInfo(dir.filePath("patients.dbf")).size();
    if (m.peakGrowth >= 0)
        std::printf("import of %.1f MiB into a register of %.1f MiB: peak memory growth %.1f MiB, "
                    "ratio to the list %.2f, to the register it builds %.2f\n",
                    mib(listSize), mib(tableSize), mib(m.peakGrowth), double(m.peakGrowth) / listSize,
                    double(m.peakGrowth) / tableSize);

    const double pythonSeconds = bench::pythonCsvSeconds(csv);
    std::printf("import of %d lines: %.3f s\n", kLines, importSeconds);
    std::printf("python3 csv reading the same file: %.3f s\n", pythonSeconds);
    if (pythonSeconds > 0)
        std::printf("ratio import / python csv: %.2f (aim: at most 2)\n", importSeconds / pythonSeconds);
    return 0;
}
