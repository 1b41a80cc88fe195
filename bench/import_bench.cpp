// Import of a 100 000-line pupil list into an empty register, against
// Python's csv module reading the same file.
#include "pupil_list.h"

#include "exchange/import/PupilImport.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace talvis;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kLines = 100000;
    QTemporaryDir dir;
    const QString csv = dir.filePath("pupils.csv");
    const QString pattern = dir.filePath("IMPORT.PTN");
    QFile patternFile(pattern);
    if (!bench::writePupilList(csv, kLines) || !patternFile.open(QIODevice::WriteOnly)
        || patternFile.write(cp1251::encode(QString::fromUtf8(bench::kPattern))) <= 0) {
        std::fprintf(stderr, "cannot write the test files in %s\n", qPrintable(dir.path()));
        return 1;
    }
    patternFile.close();

    auto people = dbf::Table::open(dir.path(), tables::peopleDef());
    if (!people) {
        std::fprintf(stderr, "%s\n", qPrintable(people.message()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const Result<exchange::ImportOutcome> outcome =
        exchange::importPupilList(*people.value(), csv, pattern, QDateTime::currentDateTime());
    const double importSeconds = timer.nsecsElapsed() / 1e9;
    if (!outcome || outcome->failure || outcome->imported != kLines) {
        std::fprintf(stderr, "import failed: %s\n",
                     qPrintable(!outcome ? outcome.message() : outcome->failure ? outcome->failure->boxText()
                                                                                : QStringLiteral("rows missing")));
        return 1;
    }

    const double pythonSeconds = bench::pythonCsvSeconds(csv);
    std::printf("import of %d lines: %.3f s\n", kLines, importSeconds);
    std::printf("python3 csv reading the same file: %.3f s\n", pythonSeconds);
    if (pythonSeconds > 0)
        std::printf("ratio import / python csv: %.2f (aim: at most 2)\n", importSeconds / pythonSeconds);
    return 0;
}
