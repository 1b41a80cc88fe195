#include "register/PatientRegister.h"

#include "platform/Clock.h"
#include "platform/Cp1251.h"
#include "platform/RegexRu.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/Table.h"
#include "register/AddressMatcher.h"
#include "register/PatientStore.h"
#include "register/Tables.h"
#include "register/WorkingList.h"

namespace talvis {

using filters::FilterControls;

PatientRegister::PatientRegister(dbf::Table &pdb, WorkingList &rdb, dbf::Table &people, dbf::Table &measurements,
                                 RegisterView &view)
    : pdb_(pdb), rdb_(rdb), people_(people), measurements_(measurements), view_(view), clock_(&systemClock())
{
    QObject::connect(&current_, &CurrentPatient::changed, &current_, [this] { narrowMeasurements(); });
}

namespace {

// Clears the busy flag and ends the list's rebuild however the pass ends:
// the list is silent while the pass runs and announces the new rows with
// one reset and one move of its current row, to the first row.
class PassGuard {
public:
    PassGuard(bool &busy, WorkingList &list) : busy_(busy), list_(list)
    {
        busy_ = true;
        list_.beginRebuild();
    }
    ~PassGuard()
    {
        busy_ = false;
        list_.endRebuild(std::move(rows));
    }
    std::vector<quint32> rows;

private:
    bool &busy_;
    WorkingList &list_;
};

} // namespace

void PatientRegister::lookupTimed(const FilterControls &controls, const QString &searchText)
{
    if (searchBusy_) {
        view_.showStatus(QStringLiteral("Поиск уже идёт, подождите!"));
        return;
    }
    int rows = 0;
    {
        PassGuard guard(searchBusy_, rdb_);
        view_.showCurrentFilters(QStringLiteral("Текущие фильтры: ") + filters::describeFilters(controls));
        view_.showProgress(0);

        QString filter = filters::buildPatientFilter(controls);
        if (!searchText.isEmpty())
            filter = filters::withQuickSearch(searchText, filter);
        // The physical order first, then the filter: the records that pass
        // are found in one pass over the register.
        (void)pdb_.setIndexTag(QString());
        // The filter texts are built from quoted constants, so they always parse.
        if (Status set = pdb_.setFilter(filter); !set)
            view_.showError(set.message());

        // An unchecked address box, like an empty text, lets every address pass.
        Result<regexru::TextMatcher> address =
            regexru::TextMatcher::compile(controls.byAddress ? controls.address : QString());
        const Status usable = rdb_.usable();
        if (!pdb_.first()) {
            view_.showFound(QStringLiteral("Не найдено."));
        } else if (!address) {
            view_.showError(address.message());
        } else if (!usable) {
            view_.showError(usable.message());
        } else {
            if (searchText.isEmpty())
                view_.showProgressText(QStringLiteral("Подготавливается список..."));
            guard.rows = fill(address.value());
            rows = int(guard.rows.size());
        }
        // The guard's end puts the rows into the list, in name order, with
        // the one reset of the rebuild.
    }
    if (rows > 0)
        view_.collapseFilters();
}

std::vector<quint32> PatientRegister::fill(const regexru::TextMatcher &address)
{
    std::vector<quint32> passing = pdb_.visibleRecNos();
    const int total = int(passing.size());
    const dbf::RecordLayout &layout = pdb_.layout();
    const dbf::FieldLayout &fio = layout.fields[layout.indexOf(PatientStore::name(PatientStore::Field::Fio))];
    const dbf::FieldLayout &addressField =
        layout.fields[layout.indexOf(PatientStore::name(PatientStore::Field::Address))];
    const auto nameAt = [&](quint32 recNo) { return dbf::codec::readText(pdb_.recordBytesAt(recNo), fio); };
    // The bar and the text are for a person to watch: the bar moves when
    // its percentage does, the text at most every 100 ms (and once more at
    // the end), so a long list is not slowed by drawing them for every row.
    // The clock is read only when the bar moves: a hundredth of a long list
    // passes well within the 100 ms, and reading it for every row cost as
    // much as a tenth of a whole-register rebuild.
    constexpr quint32 kTextPeriodMs = 100;
    int shownPercent = -1;
    quint32 textShownAt = 0;
    bool textShown = false;
    bool textBehind = false;
    int visited = 0;
    // The rows are the passing records themselves when every address
    // passes; otherwise the ones kept are moved to the front as they come.
    AddressMatcher addresses(address);
    const bool everyAddress = addresses.matchesEverything();
    size_t kept = 0;
    quint32 lastVisited = 0;
    while (visited < total) {
        const quint32 recNo = passing[size_t(visited)];
        lastVisited = recNo;
        ++visited;
        // 50 + 50 * visited / total rounded half up, in whole numbers.
        const int percent = 50 + int((qint64(visited) * 100 + total) / (qint64(total) * 2));
        if (percent != shownPercent) {
            shownPercent = percent;
            view_.showProgress(percent);
            const quint32 now = clock_->ticks();
            textBehind = textShown && now - textShownAt < kTextPeriodMs;
            if (!textBehind) {
                view_.showProgressText(QStringLiteral("%1: %2").arg(visited).arg(nameAt(recNo)));
                textShown = true;
                textShownAt = now;
            }
        } else {
            textBehind = textShown;
        }
        if (!everyAddress && !addresses.matches(dbf::codec::fieldBytes(pdb_.recordBytesAt(recNo), addressField)))
            continue;
        passing[kept++] = recNo;
    }
    // The register's cursor stays on the last record visited.
    if (visited > 0)
        pdb_.goTo(lastVisited);
    if (textBehind)
        view_.showProgressText(QStringLiteral("%1: %2").arg(visited).arg(nameAt(lastVisited)));
    passing.resize(kept);
    view_.showFound(QStringLiteral("Найдено %1 чел.").arg(kept));
    return passing;
}

std::optional<qint64> PatientRegister::currentIdx() const { return rdb_.currentIdx(); }

void PatientRegister::selectCurrentPatient()
{
    const std::optional<qint64> idx = currentIdx();
    if (!idx) {
        current_.set(std::nullopt);
    } else if (std::optional<Patient> found = PatientStore::find(people_, *idx)) {
        current_.set(std::move(found));
    } else {
        // The row's patient is gone from the register: selected by number
        // only, with no name to show.
        Patient numberOnly;
        numberOnly.idx = *idx;
        current_.set(numberOnly, false);
    }
    view_.showPatientName(current_.value() ? current_.value()->fio : QStringLiteral("(пациент не выбран)"));
    view_.refreshMeasurementSummary();
}

// The measurement grid lists the current patient's measurements: IDX 0, which
// no patient carries, when there is none.
void PatientRegister::narrowMeasurements()
{
    (void)measurements_.setFilter(filters::patientFilter(current_.idx()));
    measurements_.first();
}

void PatientRegister::quickSearchChanged(const QString &text)
{
    (void)people_.setFilter(filters::quickSearchFilter(text));
}

QString PatientRegister::incrementalSearch(QChar typed)
{
    if (typed.isNull())
        return QString();
    if (isBackspace(typed)) {
        incSearchText_.chop(1);
    } else {
        incSearchText_ += incSearchText_.isEmpty() ? filters::upCaseCp1251(typed) : typed;
    }
    // A match becomes the current row; without one the row stays where it
    // is and nothing moved.
    rdb_.locateNamePrefix(incSearchText_);
    return QStringLiteral("Ищем: ") + incSearchText_;
}

QString PatientRegister::tagForColumn(const QString &field)
{
    using F = PatientStore::Field;
    static const QList<std::pair<QString, QString>> tags = {
        {PatientStore::name(F::Idx), QStringLiteral("I")},     {PatientStore::name(F::Fio), QStringLiteral("F")},
        {PatientStore::name(F::Sex), QStringLiteral("X")},     {PatientStore::name(F::Birthday), QStringLiteral("B")},
        {PatientStore::name(F::Address), QStringLiteral("A")},
    };
    for (const auto &[column, tag] : tags) {
        if (column == field)
            return tag;
    }
    return QStringLiteral("ALL");
}

void PatientRegister::titleClicked(const QString &field)
{
    if (rdb_.isEmpty()) {
        (void)rdb_.setOrder(QStringLiteral("ALL"));
        return;
    }
    if (field == PatientStore::name(PatientStore::Field::Mark))
        rdb_.invertEveryMark();
    else
        (void)rdb_.setOrder(tagForColumn(field)); // the current row stays on its record
}

void PatientRegister::cellClicked(const QString &field)
{
    if (field == PatientStore::name(PatientStore::Field::Mark) && rdb_.hasRecord())
        rdb_.invertMark(rdb_.currentRow());
}

void PatientRegister::toFirstRow() { rdb_.first(); }

void PatientRegister::toLastRow() { rdb_.last(); }

} // namespace talvis
