// Export of a 100 000-patient register to CSV, against Python's csv module
// reading the exported file.
#include "pupil_list.h"

#include "exchange/export/ExportTableToCsv.h"
#include "exchange/import/PupilImport.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace talvis;

// Generates a pupil list, fills a people table by importing it, times only the writing of that
// table to CSV, then has Python's csv reader time itself on the result. The order matters: the
// table must be complete before the timer starts, and Python reads the file the export has just
// written. A failed Python run does not end the program; its negative time only drops the ratio.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kPatients = 100000;
    QTemporaryDir dir;
    const QString list = dir.filePath("pupils.csv");
    const QString pattern = dir.filePath("IMPORT.PTN");
    QFile patternFile(pattern);
    if (!bench::writePupilList(list, kPatients) || !patternFile.open(QIODevice::WriteOnly)
        || patternFile.write(cp1251::encode(QString::fromUtf8(bench::kPattern))) <= 0) {
        std::fprintf(stderr, "cannot write the test files in %s\n", qPrintable(dir.path()));
        return 1;
    }
    // Closing flushes the pattern to disk before the import opens it by its path.
    patternFile.close();
    auto people = dbf::Table::open(dir.path(), tables::peopleDef());
    if (!people) {
        std::fprintf(stderr, "%s\n", qPrintable(people.message()));
        return 1;
    }
    const auto filled = exchange::importPupilList(*people.value(), list, pattern, QDateTime::currentDateTime());
    // Every generated line must be accepted: its days run from 1 to 28, so they are valid in any
    // month.
    if (!filled || filled->imported != kPatients) {
        std::fprintf(stderr, "could not fill the register\n");
        return 1;
    }

    const QString csv = dir.filePath("People.csv");
    QElapsedTimer timer;
    timer.start();
    const auto written = exchange::writeTableToCsv(*people.value(), csv);
    const double exportSeconds = timer.nsecsElapsed() / 1e9;
    if (!written || written->errorType || written->records != kPatients) {
        std::fprintf(stderr, "export failed\n");
        return 1;
    }
    const double pythonSeconds = bench::pythonCsvSeconds(csv);
    std::printf("export of %d patients: %.3f s\n", kPatients, exportSeconds);
    std::printf("python3 csv reading the exported file: %.3f s\n", pythonSeconds);
    if (pythonSeconds > 0)
        std::printf("ratio export / python csv: %.2f\n", exportSeconds / pythonSeconds);
    return 0;
}
