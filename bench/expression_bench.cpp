// Filter evaluation speed: 100 000 register records in memory, counted
// through the register's filters. Prints ns per record and the ratio to a
// plain pass that only reads one byte of every record.
#include "platform/Cp1251.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/FieldCodec.h"

#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <functional>

using namespace talvis;
using namespace talvis::dbf;

namespace {

// Fills one buffer with register-like records and times filters over it against a pass that reads
// one byte a record. The records depend on their index alone, so the data is the same in every
// run. Each filter is parsed once per case setting, outside the timing, then run through passes
// and passesByTree; the two counts must agree, or the program stops with code 1. The raw pass is
// measured first because every filter's ratio is divided by it.
constexpr int kRecords = 100000;
constexpr int kRounds = 7;

// Best of several rounds, in ns per record.
double bestNsPerRecord(const std::function<int()> &pass, int &result)
{
    // Larger than any time a round can take, so the first round always replaces it.
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Only the count of the last round is kept, so pass must give the same count each time it
        // is called.
        result = pass();
        best = std::min(best, double(timer.nsecsElapsed()) / kRecords);
    }
    return best;
}

} // namespace

int main()
{
    const RecordLayout layout =
        RecordLayout::fromFields(TableLevel::DBase7, {
                                                         {"IDX", FieldType::Integer, 4, 0},
                                                         {"FIO", FieldType::Character, 60, 0},
                                                         {"SEX", FieldType::Character, 1, 0},
                                                         {"BIRTHDAY", FieldType::Date, 8, 0},
                                                         {"ADDRESS", FieldType::Character, 80, 0},
                                                     });
    const QStringList surnames = {QStringLiteral("Иванов"), QStringLiteral("Петров"),   QStringLiteral("Сидоров"),
                                  QStringLiteral("Ёжиков"), QStringLiteral("Кузнецов"), QStringLiteral("Смирнов")};
    const QStringList names = {QStringLiteral("Анна"), QStringLiteral("Пётр"), QStringLiteral("Мария"),
                               QStringLiteral("Илья")};
    const int len = layout.recordLength;
    QByteArray data(qsizetype(len) * kRecords, ' ');
    for (int i = 0; i < kRecords; ++i) {
        char *rec = data.data() + qsizetype(i) * len;
        const bool female = i % 2 == 0;
        codec::writeInteger(rec, layout.fields[0], layout.level, i + 1);
        // The surname changes with every record and the name with every seventh, so the two do not
        // move in step. For i = 14 the surname index is 2, the name index 14 / 7 = 2 and i is
        // even, which gives "Сидорова Мария".
        codec::writeText(rec, layout.fields[1],
                         surnames[i % surnames.size()] + (female ? QStringLiteral("а ") : QStringLiteral(" "))
                             + names[(i / 7) % names.size()]);
        // Of every four records one holds a capital Ж, one a small ж and two м, so the filters on
        // SEX meet both cases of the letter.
        codec::writeText(rec, layout.fields[2],
                         female ? (i % 4 ? QStringLiteral("ж") : QStringLiteral("Ж")) : QStringLiteral("м"));
        // Birthdays repeat after 4000 days. The 365 days of 2005 come up in each of the 25 cycles,
        // so 9125 records are born in that year.
        codec::writeDate(rec, layout.fields[3], QDate(2000, 1, 1).addDays(i % 4000));
        codec::writeText(rec, layout.fields[4], QStringLiteral("ул. Школьная, %1").arg(i % 300));
    }

    int touched = 0;
    const double raw = bestNsPerRecord(
        [&] {
            // The sum gives the pass a result that depends on each byte it reads.
            int sum = 0;
            for (int i = 0; i < kRecords; ++i)
                sum += data[qsizetype(i) * len + 5] == 'x';
            return sum;
        },
        touched);
    std::printf("raw pass: %.2f ns/record\n", raw);

    const char *filters[] = {
        "(SUBSTR(FIO,1,3)='Ива')",
        "(SUBSTR(FIO,1,3)='ива')",
        "(SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))",
        "(SUBSTR(FIO,1,3)='Ива') and (SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))",
        "(IDX=15)",
        "(SEX='ж')",
        "(SUBSTR(DTOS(BIRTHDAY),1,4)='2005')",
    };
    for (const bool ignoreCase : {false, true}) {
        for (const char *text : filters) {
            const Result<Expression> e = Expression::parseFilter(QString::fromUtf8(text), layout);
            if (!e) {
                std::fprintf(stderr, "%s\n", qPrintable(e.message()));
                return 1;
            }
            const CompareOptions options{ignoreCase, false};
            // The flat form the filter runs as, and the tree it is held to.
            const auto nsPerRecord = [&](bool byTree, int &passed) {
                return bestNsPerRecord(
                    [&] {
                        int count = 0;
                        for (int i = 0; i < kRecords; ++i) {
                            const char *record = data.constData() + qsizetype(i) * len;
                            count += byTree ? e->passesByTree(record, options) : e->passes(record, options);
                        }
                        return count;
                    },
                    passed);
            };
            int passed = 0;
            int passedByTree = 0;
            const double ns = nsPerRecord(false, passed);
            const double treeNs = nsPerRecord(true, passedByTree);
            // The times can be compared only if both forms select the same number of records, so a
            // difference ends the run.
            if (passed != passedByTree) {
                std::fprintf(stderr, "%s: %d records pass, %d by the tree\n", text, passed, passedByTree);
                return 1;
            }
            // ns * kRecords / 1e6 turns the time per record into milliseconds for the whole pass:
            // 50 ns a record gives 5 ms.
            std::printf("%-100s ignoreCase=%d passed=%6d %7.2f ns/record (tree %7.2f)  %.2f ms total  ratio to raw "
                        "%.1f\n",
                        text, ignoreCase, passed, ns, treeNs, ns * kRecords / 1e6, ns / raw);
        }
    }
    return 0;
}
