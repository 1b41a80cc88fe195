/*
 * Carries out the add, edit and remove commands on the register table. Add and edit fill a
 * PatientCardData, run the card modally on it, write the accepted values through saveCard and then
 * have the list rebuilt. Remove deletes the register record, and the callback set in the
 * constructor deletes its measurements first. The table's current record is shared by all these
 * steps, so each command must position or append before it writes. Errors return as Status up to
 * the command, where fail cancels an open edit and shows the text once.
 */
#include "cards/PatientCommands.h"

#include "cards/PatientListHook.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/dbf/Table.h"
#include "register/PatientIdx.h"
#include "register/PatientStore.h"

#include <algorithm>

namespace talvis::cards {

namespace {

using F = PatientStore::Field;
const QString &kIdx = PatientStore::name(F::Idx);
const QString &kFio = PatientStore::name(F::Fio);
const QString &kSex = PatientStore::name(F::Sex);
const QString &kBirthday = PatientStore::name(F::Birthday);
const QString &kAddress = PatientStore::name(F::Address);
const QString &kInsurance = PatientStore::name(F::Insurance);
const QString &kMedIns = PatientStore::name(F::MedIns);
const QString &kBirthCert = PatientStore::name(F::BirthCert);
const QString &kRuPass = PatientStore::name(F::RuPass);
const QString &kRuPassIssuedBy = PatientStore::name(F::RuPassIssuedBy);
const QString &kRuPassIssuedOn = PatientStore::name(F::RuPassIssuedOn);
const QString &kInfo = PatientStore::name(F::Info);

// A text cut to the width of its character field.
QString fitted(const dbf::Table &table, const QString &field, const QString &text)
{
    // An unknown field or one of another type gets its text back whole, leaving the verdict to
    // setText.
    const int index = table.fieldIndex(field);
    if (index < 0)
        return text;
    const dbf::FieldLayout &layout = table.layout().fields.at(index);
    if (layout.type != dbf::FieldType::Character)
        return text;
    return text.left(layout.length);
}

} // namespace

PatientCardData presetForAdd(const QDateTime &now)
{
    PatientCardData data;
    data.sex = QString::fromUtf16(kMale);
    // 2555 is 7 times 365 and ignores leap days: from 15 June 2024 it leads to 17 June 2017.
    data.birthday = now.addDays(-kPresetAgeDays).date();
    data.ruPassIssuedOn = now.date();
    data.today = now.date();
    return data;
}

PatientCardData cardFromRecord(const dbf::Table &people, const QDateTime &now)
{
    PatientCardData data;
    data.fio = people.text(kFio);
    const QDate birthday = people.date(kBirthday);
    // A record without a valid birth date opens with the same preset as a new card, and accepting
    // the card stores the date it then holds.
    data.birthday = birthday.isValid() ? birthday : now.addDays(-kPresetAgeDays).date();
    data.address = people.text(kAddress);
    data.today = now.date();
    data.insurance = people.text(kInsurance);
    data.medIns = people.text(kMedIns);
    data.birthCert = people.text(kBirthCert);
    data.ruPass = people.text(kRuPass);
    data.ruPassIssuedBy = people.text(kRuPassIssuedBy);
    const QDate issued = people.date(kRuPassIssuedOn);
    data.ruPassIssuedOn = issued.isValid() ? issued : now.date();
    data.misc = people.text(kInfo);
    // Anything but exactly "м" (an empty field included) opens as "ж".
    data.sex = people.text(kSex) == QString::fromUtf16(kMale) ? QString::fromUtf16(kMale) : QString::fromUtf16(kFemale);
    return data;
}

std::optional<QString> insuranceHolder(const dbf::Table &people, const QString &insurance, std::optional<qint64> except)
{
    // Both sides are trimmed before comparing, so padding does not hide a match.
    const QString wanted = insurance.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    // Record numbers start at 1 and the count includes deleted records, hence the test for them.
    // The first match in file order wins.
    for (quint32 r = 1; r <= people.physicalCount(); ++r) {
        if (people.isDeletedAt(r) || people.textAt(r, kInsurance).trimmed() != wanted)
            continue;
        // With no exception given, as for a new patient, nobody is skipped.
        if (except && people.integerAt(r, kIdx) == except)
            continue;
        return people.textAt(r, kFio).trimmed();
    }
    return std::nullopt;
}

PatientCommands::PatientCommands(dbf::Table &people, dbf::Table &measurements, PatientCardView &card,
                                 PatientListHook &list, Prompts &prompts, const Clock &clock, QWidget *owner)
    : people_(people),
      measurements_(measurements),
      card_(card),
      list_(list),
      prompts_(prompts),
      clock_(clock),
      owner_(owner)
{
    // From here on deleteRecord on the register runs dbPeopleBeforeDelete first, and the removal
    // relies on it.
    people_.setBeforeDelete([this] { return dbPeopleBeforeDelete(); });
}

PatientCommands::~PatientCommands()
{
    // Both callbacks capture this, so they must be cleared before the object goes; the table and
    // the card are only borrowed and may live on.
    people_.setBeforeDelete({});
    card_.otherInsuranceHolder = nullptr;
}

Status PatientCommands::fail(Status status)
{
    // A step that failed between edit or append and post leaves the record open; it is cancelled
    // before the box appears.
    if (people_.state() != dbf::Table::State::Browse)
        people_.cancel();
    prompts_.error(owner_, status.message());
    return status;
}

Status PatientCommands::writeCard(const PatientCardData &data)
{
    const std::pair<const QString &, const QString &> texts[] = {
        {kFio, data.fio},         {kSex, data.sex},
        {kAddress, data.address}, {kInsurance, data.insurance},
        {kMedIns, data.medIns},   {kBirthCert, data.birthCert},
        {kRuPass, data.ruPass},   {kRuPassIssuedBy, data.ruPassIssuedBy},
    };
    // The record must already be open through edit or append. The first failure returns before the
    // post, and the caller's fail then drops the changes.
    for (const auto &[field, value] : texts) {
        if (Status s = people_.setText(field, fitted(people_, field, value)); !s)
            return s;
    }
    if (Status s = people_.setDate(kBirthday, data.birthday); !s)
        return s;
    if (Status s = people_.setDate(kRuPassIssuedOn, data.ruPassIssuedOn); !s)
        return s;
    return people_.post();
}

// The notes go in a write of their own, after the other fields are stored.
Status PatientCommands::writeInfo(const QString &info)
{
    // The post in writeCard closed the record, so it has to be opened again; the cursor must still
    // be on it.
    if (Status s = people_.edit(); !s)
        return s;
    if (Status s = people_.setText(kInfo, info); !s)
        return s;
    return people_.post();
}

void PatientCommands::rebuildAndSelect(qint64 idx)
{
    // The patient is already stored at this point. A filter that hides the row only leads to a
    // notice, not to a failure.
    if (!list_.rebuildAndSelect(idx))
        list_.showStatus(QString::fromUtf16(kNotInFilter));
}

void PatientCommands::lookUpInsuranceExcept(std::optional<qint64> idx)
{
    // The IDX is captured by value because the card calls this later, during run. Each command
    // replaces the previous lookup.
    card_.otherInsuranceHolder = [this, idx](const QString &insurance) {
        return insuranceHolder(people_, insurance, idx);
    };
}

Status PatientCommands::add()
{
    const QDateTime now = clock_.now();
    PatientCardData data = presetForAdd(now);
    lookUpInsuranceExcept(std::nullopt);
    // Nothing has been written yet, so a cancelled card needs no undoing.
    if (!card_.run(QString::fromUtf16(kAddCaption), data)) {
        list_.refreshSummary();
        return Status::success();
    }

    if (Status s = people_.setFilter(QString()); !s)
        return fail(s);
    // Worked out before append, so that the new record has no part in the count or the largest
    // IDX.
    const qint64 idx = nextPatientIdx(people_.physicalCount(), tables::largestIdxInFile(people_));
    if (Status s = people_.append(); !s)
        return fail(s);
    // The card data has no IDX and saveCard does not write one, so it is set here while the
    // appended record is open.
    if (Status s = people_.setInteger(kIdx, idx); !s)
        return fail(s);
    if (Status s = saveCard(data); !s)
        return fail(s);

    rebuildAndSelect(idx);
    list_.refreshSummary();
    return Status::success();
}

// The two writes of a save (the fields, then the notes) and the index file
// brought up to date at the end of the command.
Status PatientCommands::saveCard(const PatientCardData &data)
{
    if (Status s = writeCard(data); !s)
        return s;
    // If this write fails, the fields posted just before stay stored; fail can cancel only the
    // edit still open.
    if (Status s = writeInfo(data.misc); !s)
        return s;
    return people_.flush();
}

// The register follows the list's current row through the status timer; the
// commands do not wait for it and put the register on that patient themselves.
Status PatientCommands::positionOnCurrentRow(qint64 idx)
{
    // The filter goes first, so that a patient it would hide can be found.
    if (Status s = people_.setFilter(QString()); !s)
        return s;
    if (!people_.locate(kIdx, idx))
        return Status::failure(
            QStringLiteral("Пациент № %1 не найден в картотеке «%2».").arg(idx).arg(people_.filePath()));
    return Status::success();
}

Status PatientCommands::edit()
{
    const std::optional<qint64> idx = list_.currentIdx();
    if (!idx)
        return Status::success();
    if (Status s = positionOnCurrentRow(*idx); !s)
        return fail(s);

    PatientCardData data = cardFromRecord(people_, clock_.now());
    // The patient's own number must not count as shared, or saving an unchanged card would raise
    // the question.
    lookUpInsuranceExcept(*idx);
    if (card_.run(QString::fromUtf16(kEditCaption), data)) {
        // The record is opened only after the card was accepted, so it is not held in edit while
        // the user types.
        if (Status s = people_.edit(); !s)
            return fail(s);
        if (Status s = saveCard(data); !s)
            return fail(s);
        rebuildAndSelect(*idx);
    }
    list_.refreshSummary();
    return Status::success();
}

Status PatientCommands::remove()
{
    const std::optional<qint64> idx = list_.currentIdx();
    if (!idx)
        return Status::success();
    if (!prompts_.confirm(owner_, QString::fromUtf16(kRemoveQuestion)))
        return Status::success();

    list_.selectCurrentPatient();
    // An empty IDX in the register also differs from the wanted one and leads to a fresh search.
    // This check keeps the deletion from hitting another patient's record.
    if (people_.integer(kIdx) != idx) {
        if (Status s = positionOnCurrentRow(*idx); !s)
            return fail(s);
    }
    // The measurements are deleted inside this call, through the callback; if that fails, the
    // error comes back here.
    if (Status s = people_.deleteRecord(); !s)
        return fail(s);
    if (Status s = measurements_.flush(); !s)
        return fail(s);
    if (Status s = people_.flush(); !s)
        return fail(s);
    // The row goes last, so after a failed deletion or flush the patient stays in the list.
    list_.removeCurrentRow();
    return Status::success();
}

Status PatientCommands::dbPeopleBeforeDelete()
{
    // The measurements are those of the record being deleted, whatever the
    // measurement table was last narrowed to.
    if (const std::optional<qint64> idx = people_.integer(kIdx)) {
        // This must succeed before the loop below, which deletes every measurement the table then
        // shows.
        if (Status s = list_.narrowMeasurementsTo(*idx); !s)
            return s;
    }
    // Each deletion takes the last record away until last() finds none. An error ends the loop
    // with the earlier deletions already made.
    while (measurements_.last()) {
        if (Status s = measurements_.deleteRecord(); !s)
            return s;
    }
    return Status::success();
}

} // namespace talvis::cards
