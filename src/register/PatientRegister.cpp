#include "register/PatientRegister.h"

#include "platform/Clock.h"
#include "platform/Cp1251.h"
#include "platform/RegexRu.h"
#include "platform/dbf/Table.h"
#include "register/PatientStore.h"
#include "register/Tables.h"

#include <QSignalBlocker>
#include <cmath>

namespace talvis {

using filters::FilterControls;

PatientRegister::PatientRegister(dbf::Table &pdb, dbf::Table &rdb, dbf::Table &people, dbf::Table &measurements,
                                 RegisterView &view)
    : pdb_(pdb), rdb_(rdb), people_(people), measurements_(measurements), view_(view), clock_(&systemClock())
{
    QObject::connect(&current_, &CurrentPatient::changed, &current_, [this] { narrowMeasurements(); });
}

namespace {

// Clears the busy flag and resumes the grid however the pass ends. While the
// pass runs the list's table keeps its signals to itself: emptying it and
// writing the rows move its cursor, but the current row moves once, when the
// pass puts it on the first row; the grid gets its one reset when the
// controls are enabled again.
class PassGuard {
public:
    PassGuard(bool &busy, dbf::Table &list) : busy_(busy), list_(list), quiet_(list)
    {
        busy_ = true;
        list_.disableControls();
    }
    ~PassGuard()
    {
        busy_ = false;
        quiet_.unblock();
        list_.enableControls();
    }

private:
    bool &busy_;
    dbf::Table &list_;
    QSignalBlocker quiet_;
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
        if (Status emptied = rdb_.emptyTable(); !emptied)
            view_.showError(emptied.message());
        view_.showProgress(0);

        QString filter = filters::buildPatientFilter(controls);
        if (!searchText.isEmpty())
            filter = filters::withQuickSearch(searchText, filter);
        // The filter texts are built from quoted constants, so they always parse.
        if (Status set = pdb_.setFilter(filter); !set)
            view_.showError(set.message());
        (void)pdb_.setIndexTag(QString());

        // An unchecked address box, like an empty text, lets every address pass.
        Result<regexru::TextMatcher> address =
            regexru::TextMatcher::compile(controls.byAddress ? controls.address : QString());
        if (!pdb_.first()) {
            view_.showFound(QStringLiteral("Не найдено."));
        } else if (!address) {
            view_.showError(address.message());
        } else {
            if (searchText.isEmpty())
                view_.showProgressText(QStringLiteral("Подготавливается список..."));
            const int total = pdb_.exactCount();
            const QString &kFio = PatientStore::name(PatientStore::Field::Fio);
            const QString &kAddress = PatientStore::name(PatientStore::Field::Address);
            // The bar and the text are for a person to watch: the bar moves
            // when its percentage does, the text at most every 100 ms (and
            // once more at the end), so a long list is not slowed by
            // drawing them for every row.
            constexpr quint32 kTextPeriodMs = 100;
            int shownPercent = -1;
            quint32 textShownAt = 0;
            bool textShown = false;
            bool textBehind = false;
            int visited = 0;
            bool more = true;
            Status failure;
            // The rows go in as one batch, so the list's tags can take them
            // together rather than row by row.
            rdb_.beginBatch();
            while (more && failure.ok()) {
                ++visited;
                const int percent = 50 + static_cast<int>(std::lround(50.0 * visited / total));
                if (percent != shownPercent) {
                    shownPercent = percent;
                    view_.showProgress(percent);
                }
                const quint32 now = clock_->ticks();
                textBehind = textShown && now - textShownAt < kTextPeriodMs;
                if (!textBehind) {
                    view_.showProgressText(QStringLiteral("%1: %2").arg(visited).arg(pdb_.text(kFio)));
                    textShown = true;
                    textShownAt = now;
                }
                if (address->matches(pdb_.text(kAddress)))
                    failure = copyRow(rows);
                if (failure.ok())
                    more = pdb_.next();
            }
            if (Status ended = rdb_.endBatch(); !ended && failure.ok())
                failure = ended;
            // The cursor stays on the last row visited (next() does not move
            // past the end, a failure stops before it).
            if (textBehind)
                view_.showProgressText(QStringLiteral("%1: %2").arg(visited).arg(pdb_.text(kFio)));
            if (!failure.ok())
                view_.showError(failure.message());
            view_.showFound(QStringLiteral("Найдено %1 чел.").arg(rows));
        }
        // Still inside the pass, so the grid gets one reset for the whole
        // rebuild, order included.
        (void)rdb_.setIndexTag(QString::fromLatin1(tables::kWorkingListDefaultTag));
    }
    rdb_.first();
    if (rows > 0)
        view_.collapseFilters();
}

Status PatientRegister::copyRow(int &rows)
{
    using F = PatientStore::Field;
    const QString &kChk = PatientStore::name(F::Mark);
    const QString &kIdx = PatientStore::name(F::Idx);
    const QString &kFio = PatientStore::name(F::Fio);
    const QString &kSex = PatientStore::name(F::Sex);
    const QString &kBirthday = PatientStore::name(F::Birthday);
    const QString &kAddress = PatientStore::name(F::Address);
    const QString &kInsurance = PatientStore::name(F::Insurance);
    const QString &kMInsurance = PatientStore::name(F::MedIns);
    const QString &kLastLog = PatientStore::name(F::LastLog);
    if (Status s = rdb_.append(); !s)
        return s;
    const auto copyText = [this](const QString &field) { return rdb_.setText(field, pdb_.text(field)); };
    Status s = rdb_.setBoolean(kChk, true);
    if (const auto idx = pdb_.integer(kIdx); s && idx)
        s = rdb_.setInteger(kIdx, *idx);
    if (s)
        s = copyText(kFio);
    if (s)
        s = rdb_.setText(kSex, cp1251::lower(pdb_.text(kSex)));
    if (s)
        s = rdb_.setDate(kBirthday, pdb_.date(kBirthday));
    if (s)
        s = copyText(kAddress);
    if (s)
        s = copyText(kInsurance);
    if (s)
        s = copyText(kMInsurance);
    if (const auto lastLog = pdb_.integer(kLastLog); s && lastLog)
        s = rdb_.setInteger(kLastLog, *lastLog);
    if (s)
        s = rdb_.post();
    if (!s) {
        rdb_.cancel();
        return s;
    }
    ++rows;
    return s;
}

std::optional<qint64> PatientRegister::currentIdx() const
{
    if (!rdb_.hasRecord())
        return std::nullopt;
    return rdb_.integer(PatientStore::name(PatientStore::Field::Idx));
}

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
    rdb_.locatePrefix(PatientStore::name(PatientStore::Field::Fio), incSearchText_);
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
    if (rdb_.exactCount() == 0) {
        (void)rdb_.setIndexTag(QStringLiteral("ALL"));
        return;
    }
    const quint32 current = rdb_.recNo();
    if (field == PatientStore::name(PatientStore::Field::Mark)) {
        rdb_.disableControls();
        for (bool more = rdb_.first(); more; more = rdb_.next())
            invertMark();
        rdb_.enableControls();
    } else {
        (void)rdb_.setIndexTag(tagForColumn(field));
    }
    if (current != 0)
        rdb_.goTo(current);
}

void PatientRegister::cellClicked(const QString &field)
{
    if (field == PatientStore::name(PatientStore::Field::Mark) && rdb_.hasRecord())
        invertMark();
}

void PatientRegister::invertMark()
{
    const bool marked = rdb_.boolean(PatientStore::name(PatientStore::Field::Mark)).value_or(false);
    if (Status s = rdb_.edit(); !s) {
        view_.showError(s.message());
        return;
    }
    Status s = rdb_.setBoolean(PatientStore::name(PatientStore::Field::Mark), !marked);
    if (s)
        s = rdb_.post();
    if (!s) {
        rdb_.cancel();
        view_.showError(s.message());
    }
}

void PatientRegister::toFirstRow() { rdb_.first(); }

void PatientRegister::toLastRow() { rdb_.last(); }

} // namespace talvis
