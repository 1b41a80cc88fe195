// Rebuilding the working list from a register of 100 000 patients, without a
// window: no filter, sex and birth year, a name prefix and an address regular
// expression. Each rebuild is compared with the bare filtered scan of the
// same table (first/next over the records passing the same filter), which is
// the least any rebuild has to do. Then the title clicks and the incremental
// search on the whole list.
#include "platform/dbf/Table.h"
#include "register/AppTables.h"
#include "register/PatientFilters.h"
#include "register/PatientRegister.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace talvis;

namespace {

// A window that only keeps the texts, as a label would.
struct QuietView final : RegisterView {
    QString last;
    int percent = 0;
    void showCurrentFilters(const QString &t) override { last = t; }
    void showFound(const QString &t) override { last = t; }
    void showProgress(int p) override { percent = p; }
    void showStatus(const QString &t) override { last = t; }
    void showProgressText(const QString &t) override { last = t; }
    void showPatientName(const QString &t) override { last = t; }
    void collapseFilters() override {}
    void showError(const QString &t) override { std::fprintf(stderr, "error: %s\n", qPrintable(t)); }
    void refreshMeasurementSummary() override {}
};

const char *const kSurnames[] = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Волков", "Зайцев"};
const char *const kNames[] = {"Олег", "Анна", "Пётр", "Мария", "Иван", "Елена", "Сергей", "Ольга"};

void fill(dbf::Table &people, int count)
{
    people.beginAppendBlocks();
    for (int i = 1; i <= count; ++i) {
        (void)people.append();
        (void)people.setInteger(QStringLiteral("IDX"), i);
        (void)people.setText(QStringLiteral("FIO"), QStringLiteral("%1 %2 %3")
                                                        .arg(QString::fromUtf8(kSurnames[i % 8]))
                                                        .arg(QString::fromUtf8(kNames[(i / 8) % 8]))
                                                        .arg(i));
        (void)people.setText(QStringLiteral("SEX"), i % 2 ? QStringLiteral("м") : QStringLiteral("ж"));
        (void)people.setDate(QStringLiteral("BIRTHDAY"), QDate(2000 + i % 12, 1 + i % 12, 1 + i % 28));
        (void)people.setText(QStringLiteral("ADDRESS"),
                             QStringLiteral("г. Тула, ул. Мира, д. %1, шк %2").arg(i % 300).arg(i % 40));
        (void)people.post();
    }
    (void)people.endAppendBlocks();
}

double bareScanMs(dbf::Table &pdb, const QString &filter)
{
    QElapsedTimer timer;
    timer.start();
    (void)pdb.setFilter(filter);
    (void)pdb.setIndexTag(QString());
    int n = 0;
    for (bool more = pdb.first(); more; more = pdb.next())
        n += pdb.text(QStringLiteral("FIO")).size() > 0;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    auto opened = openAppTables(dir.path(), dir.path());
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.message()));
        return 1;
    }
    AppTables &t = *opened.value();
    QElapsedTimer timer;
    timer.start();
    fill(*t.dbPeople, count);
    std::printf("register of %d patients written in %.0f ms\n", count, timer.nsecsElapsed() / 1e6);

    QuietView view;
    PatientRegister reg(*t.pdb, *t.rdb, *t.dbPeople, *t.dbf_cal, view);
    struct Case {
        const char *name;
        filters::FilterControls controls;
        QString search;
    };
    filters::FilterControls sexYear;
    sexYear.bySex = true;
    sexYear.sex = QStringLiteral("ж");
    sexYear.byBirthYear = true;
    sexYear.birthYear = 2004;
    filters::FilterControls address;
    address.byAddress = true;
    address.address = QStringLiteral("/шк\\s*1[0-9]");
    const Case cases[] = {
        {"no filter", {}, {}},
        {"sex + year", sexYear, {}},
        {"name prefix", {}, QStringLiteral("Иванов")},
        {"address regex", address, {}},
        // The whole list again, the register's name order now built: what
        // every rebuild after the first costs.
        {"no filter, 2nd", {}, {}},
    };
    std::printf("%-14s %10s %10s %8s %8s\n", "rebuild", "ms", "scan ms", "ratio", "rows");
    for (const Case &c : cases) {
        timer.restart();
        reg.lookupTimed(c.controls, c.search);
        const double rebuild = timer.nsecsElapsed() / 1e6;
        const QString filter = filters::withQuickSearch(c.search, filters::buildPatientFilter(c.controls));
        const double scan = bareScanMs(*t.pdb, filter);
        std::printf("%-14s %10.1f %10.1f %8.2f %8d\n", c.name, rebuild, scan, rebuild / scan, t.rdb->count());
    }
    // What a person does with the whole list: the title clicks (each order
    // computed from the rows' keys) and typing a name into the grid.
    std::printf("%-22s %10s\n", "on the whole list", "ms");
    for (const char *field : {"BIRTHDAY", "ADDRESS", "IDX", "FIO"}) {
        timer.restart();
        reg.titleClicked(QString::fromLatin1(field));
        std::printf("%-22s %10.1f\n", qPrintable(QStringLiteral("title click, ") + QLatin1String(field)),
                    timer.nsecsElapsed() / 1e6);
    }
    timer.restart();
    for (QChar c : QStringLiteral("Сидоров Ольга 99"))
        (void)reg.incrementalSearch(c);
    std::printf("%-22s %10.1f\n", "typing 16 characters", timer.nsecsElapsed() / 1e6);
    return 0;
}
