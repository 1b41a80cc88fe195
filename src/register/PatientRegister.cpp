#include "register/PatientRegister.h"

#include "platform/Clock.h"
#include "platform/Cp1251.h"
#include "platform/RegexRu.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/Table.h"
#include "register/PatientStore.h"
#include "register/Tables.h"
#include "register/WorkingListRows.h"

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
        // The physical order first, then the filter: the records that pass
        // are found in one pass over the register.
        (void)pdb_.setIndexTag(QString());
        // The filter texts are built from quoted constants, so they always parse.
        if (Status set = pdb_.setFilter(filter); !set)
            view_.showError(set.message());

        // An unchecked address box, like an empty text, lets every address pass.
        Result<regexru::TextMatcher> address =
            regexru::TextMatcher::compile(controls.byAddress ? controls.address : QString());
        Result<WorkingListRows> copy = WorkingListRows::plan(pdb_.layout(), rdb_.layout());
        if (!pdb_.first()) {
            view_.showFound(QStringLiteral("Не найдено."));
        } else if (!address) {
            view_.showError(address.message());
        } else if (!copy) {
            view_.showError(copy.message());
        } else {
            if (searchText.isEmpty())
                view_.showProgressText(QStringLiteral("Подготавливается список..."));
            rows = fill(address.value(), copy.value());
        }
        // Still inside the pass, so the grid gets one reset for the whole
        // rebuild, order included.
        (void)rdb_.setIndexTag(QString::fromLatin1(tables::kWorkingListDefaultTag));
    }
    rdb_.first();
    if (rows > 0)
        view_.collapseFilters();
}

int PatientRegister::fill(const regexru::TextMatcher &address, const WorkingListRows &copy)
{
    const std::vector<quint32> passing = pdb_.visibleRecNos();
    const int total = int(passing.size());
    const dbf::RecordLayout &layout = pdb_.layout();
    const dbf::FieldLayout &fio = layout.fields[layout.indexOf(PatientStore::name(PatientStore::Field::Fio))];
    const dbf::FieldLayout &addressField =
        layout.fields[layout.indexOf(PatientStore::name(PatientStore::Field::Address))];
    const auto nameAt = [&](quint32 recNo) { return dbf::codec::readText(pdb_.recordBytesAt(recNo), fio); };
    // The address as the field reads, decoded into one string kept for the
    // whole pass rather than a new one for every record.
    QString addressText;
    const auto addressOf = [&](const char *record) -> const QString & {
        const char *bytes = record + addressField.offset;
        int end = addressField.length;
        while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0'))
            --end;
        addressText.resize(end);
        QChar *out = addressText.data();
        for (int i = 0; i < end; ++i)
            out[i] = QChar(cp1251::decodeByte(static_cast<unsigned char>(bytes[i])));
        return addressText;
    };
    // The bar and the text are for a person to watch: the bar moves when
    // its percentage does, the text at most every 100 ms (and once more at
    // the end), so a long list is not slowed by drawing them for every row.
    constexpr quint32 kTextPeriodMs = 100;
    // Rows go into the list a block at a time, each block with one notice.
    constexpr qsizetype kBlockBytes = qsizetype(1) << 20;
    int shownPercent = -1;
    quint32 textShownAt = 0;
    bool textShown = false;
    bool textBehind = false;
    int visited = 0;
    Status failure;
    const quint32 firstRow = rdb_.physicalCount() + 1;
    std::vector<quint32> sources; // the register record of each row, in row order
    QByteArray block;
    block.reserve(kBlockBytes + copy.rowLength());
    int blockRows = 0;
    auto flush = [&] {
        if (failure.ok())
            failure = rdb_.appendRecords(block);
        if (failure.ok())
            blockRows = 0;
        block.clear();
    };
    while (visited < total && failure.ok()) {
        const quint32 recNo = passing[size_t(visited)];
        ++visited;
        const int percent = 50 + static_cast<int>(std::lround(50.0 * visited / total));
        if (percent != shownPercent) {
            shownPercent = percent;
            view_.showProgress(percent);
        }
        const quint32 now = clock_->ticks();
        textBehind = textShown && now - textShownAt < kTextPeriodMs;
        if (!textBehind) {
            view_.showProgressText(QStringLiteral("%1: %2").arg(visited).arg(nameAt(recNo)));
            textShown = true;
            textShownAt = now;
        }
        const char *record = pdb_.recordBytesAt(recNo);
        if (!address.matchesEverything() && !address.matches(addressOf(record)))
            continue;
        copy.append(record, block);
        sources.push_back(recNo);
        ++blockRows;
        if (block.size() >= kBlockBytes)
            flush();
    }
    if (!block.isEmpty())
        flush();
    if (!failure.ok())
        sources.resize(sources.size() - size_t(blockRows));
    // The register's cursor stays on the last record visited.
    if (visited > 0)
        pdb_.goTo(passing[size_t(visited) - 1]);
    if (textBehind)
        view_.showProgressText(QStringLiteral("%1: %2").arg(visited).arg(nameAt(passing[size_t(visited) - 1])));
    if (!failure.ok())
        view_.showError(failure.message());
    const int rows = int(sources.size());
    view_.showFound(QStringLiteral("Найдено %1 чел.").arg(rows));
    orderByName(sources, firstRow);
    return rows;
}

// The list is shown in name order at once. The register keeps its records
// in name order already (its tag of the same key, letter case a lesser
// difference there), so the list's order comes from it in one pass rather
// than a sort of its own. The register's tag is built for it only when the
// list holds most of the register: a short list sorts quicker by itself.
void PatientRegister::orderByName(const std::vector<quint32> &sources, quint32 firstRow)
{
    const QString tag = QString::fromLatin1(tables::kWorkingListDefaultTag);
    // The register's tag on the same key as the list's name order.
    QString expression;
    for (const dbf::TagDef &t : rdb_.definition().tags)
        if (t.name == tag)
            expression = t.expression;
    QString registerTag;
    for (const dbf::TagDef &t : pdb_.definition().tags)
        if (!expression.isEmpty() && t.expression.compare(expression, Qt::CaseInsensitive) == 0 && !t.ignoreCase)
            registerTag = t.name;
    const quint32 registerCount = pdb_.physicalCount();
    if (sources.empty() || registerTag.isEmpty()
        || (!pdb_.isTagBuilt(registerTag) && sources.size() * 2 < registerCount))
        return;
    std::vector<quint32> rowOf(size_t(registerCount) + 1, 0);
    for (size_t i = 0; i < sources.size(); ++i)
        rowOf[sources[i]] = firstRow + quint32(i);
    std::vector<quint32> order;
    order.reserve(sources.size());
    for (quint32 recNo : pdb_.tagOrder(registerTag))
        if (recNo <= registerCount && rowOf[recNo] != 0)
            order.push_back(rowOf[recNo]);
    // Checked as it is taken: should the orders ever disagree, the list
    // sorts by itself.
    (void)rdb_.buildTagFromOrder(tag, std::move(order));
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
