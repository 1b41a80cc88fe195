/*
 * Runs adding, editing and deleting of measurements as user commands over one table cursor. Add
 * and edit first let a pending selection take effect and check that there is a patient; then the
 * wizard is filled, shown modally and, on OK, its state is copied into a record by store. Table
 * failures end in a message through fail. The order inside each command matters, because captions
 * and records are read from the wizard's current state.
 */
#include "caliper/MeasurementRecords.h"

#include "caliper/MeasurementStore.h"
#include "caliper/WizardLogic.h"
#include "platform/DateFormat.h"
#include "platform/Prompts.h"
#include "platform/dbf/Table.h"

#include <QCoreApplication>

namespace talvis {

using caliper::WizardLogic;

namespace {

QString noPatient() { return QStringLiteral("Пациент не выбран"); }

} // namespace

MeasurementRecords::MeasurementRecords(dbf::Table &measurements, WizardHost &wizard, Prompts &prompts, Sources sources)
    : table_(measurements), host_(wizard), prompts_(prompts), sources_(std::move(sources))
{
}

QString MeasurementRecords::summaryText(const QString &percent, const QString &conclusion)
{
    return QStringLiteral("\n         ЗАКЛЮЧЕНИЕ: ") + QStringLiteral("\n Процент жира:") + percent
           + QStringLiteral("\n Заключение:") + conclusion;
}

QString MeasurementRecords::addCaption(const QDate &date, const QString &fio)
{
    return QStringLiteral("Добавление данных тестов за %1: %2").arg(dates::format(date), fio);
}

QString MeasurementRecords::editCaption(const QDate &date, const QString &fio)
{
    return QStringLiteral("Изменение данных плантографии за %1: %2").arg(dates::format(date), fio);
}

QString MeasurementRecords::summary() const
{
    // Without a record the headings stay and their values are empty, so figures of an earlier
    // record do not linger.
    if (!table_.hasRecord())
        return summaryText(QString(), QString());
    return summaryText(MeasurementStore::fatPercentText(table_), MeasurementStore::conclusion(table_));
}

void MeasurementRecords::refreshSummary()
{
    if (showSummary)
        showSummary(summary());
}

void MeasurementRecords::fail(const Status &status) { prompts_.error(owner_, status.message()); }

Status MeasurementRecords::writeFields(dbf::Table &table, qint64 idx, const WizardLogic &wizard)
{
    // Only idx comes from the caller; date, folds, percentage and conclusion are the wizard's
    // state at the moment of the call, so this has to run before the wizard is filled for another
    // measurement.
    Measurement m;
    m.idx = idx;
    m.date = wizard.date();
    m.folds = wizard.foldSlots();
    m.fatPercent = double(wizard.fatPercent());
    m.conclusion = wizard.conclusionCaption();
    return MeasurementStore::write(table, m);
}

bool MeasurementRecords::store(bool appendNew, qint64 idx)
{
    // Each step runs only if the one before succeeded: open the record buffer, fill it, post it,
    // flush. The first failure skips the rest, and its status is the one reported after the
    // cancel.
    Status s = appendNew ? table_.append() : table_.edit();
    if (s)
        s = writeFields(table_, idx, host_.wizard());
    if (s)
        s = table_.post();
    if (s)
        s = table_.flush(); // the index file follows the stored measurement
    if (!s) {
        // Dropped at once: a half-written record left in the buffer would be
        // posted by the next append.
        table_.cancel();
        fail(s);
        return false;
    }
    return true;
}

void MeasurementRecords::prepareForAdd()
{
    // Clears what an earlier run may have left in the wizard: all five slots, the four step texts
    // and both captions. The date starts at the wizard's own today.
    WizardLogic &w = host_.wizard();
    w.setDate(w.today());
    for (int slot = 1; slot <= 5; ++slot)
        w.setSlotValue(slot, 0);
    for (int step = 1; step <= 4; ++step)
        w.setStepText(step, QString());
    w.setCaptions(QString(), QString());
    w.setActivePage(WizardLogic::kWelcomePage);
}

void MeasurementRecords::add()
{
    if (sources_.selectPending)
        sources_.selectPending();
    if (sources_.current().idx == 0) {
        prompts_.notice(owner_, noPatient());
        return;
    }
    addMeasurement();
}

void MeasurementRecords::addMeasurement()
{
    // The idx and name come from the register's record, which can be absent even though current()
    // has just returned a patient; the command then ends before the wizard is touched.
    const std::optional<Patient> patient = sources_.registered();
    if (!patient)
        return;
    // Has to precede the caption, which reads the date set here.
    prepareForAdd();
    host_.setCaption(addCaption(host_.wizard().date(), patient->fio));
    if (host_.showModal())
        store(true, patient->idx);
    refreshSummary();
}

void MeasurementRecords::loadForEdit()
{
    WizardLogic &w = host_.wizard();
    const Measurement stored = MeasurementStore::read(table_);
    w.setDate(stored.date);
    const caliper::FoldSlots &folds = stored.folds;
    for (int slot = 1; slot <= 5; ++slot)
        w.setSlotValue(slot, folds[slot - 1]);
    // Each step text shows the fold of the slot that the sex pairs with that step. pairedSlot
    // counts from 1 and folds from 0, hence the - 1.
    const caliper::Sex sex = caliper::sexFromField(sources_.current().sex);
    for (int step = 1; step <= 4; ++step)
        w.setStepText(step, QString::number(folds[WizardLogic::pairedSlot(sex, step) - 1]));
    w.setFatPercent(float(stored.fatPercent));
    w.setActivePage(WizardLogic::kConclusionPage);
    w.pgcChange(WizardLogic::kConclusionPage);
    // Recomputed from today's sex, birthday, date and folds: these replace PROZ.
    w.edt1Change();
}

void MeasurementRecords::edit()
{
    if (sources_.selectPending)
        sources_.selectPending();
    if (sources_.current().idx == 0) {
        prompts_.notice(owner_, noPatient());
        return;
    }
    // A record without a date does not count as a measurement and is not opened.
    if (!MeasurementStore::holdsMeasurement(table_)) {
        prompts_.notice(owner_, QStringLiteral("Строка ТАЛЬВИСА не выбрана"));
        return;
    }
    // The pause spans the whole modal run. Nothing between here and the resume returns early; a
    // return added there would leave the timer paused.
    if (pauseStatTimer)
        pauseStatTimer(true);
    if (table_.exactCount() == 0)
        addMeasurement();
    else
        editMeasurement();
    if (pauseStatTimer)
        pauseStatTimer(false);
    refreshSummary();
}

void MeasurementRecords::editMeasurement()
{
    // Drops an unfinished append or edit first, so that the record number and the wizard's values
    // are taken from a stored record.
    if (table_.state() != dbf::Table::State::Browse)
        table_.cancel();
    const quint32 recNo = table_.recNo();
    loadForEdit();
    const std::optional<Patient> patient = sources_.registered();
    // Unlike adding, editing goes on when the register has no record of the patient: name and idx
    // then come from the current patient.
    const Patient who = patient.value_or(sources_.current());
    host_.setCaption(editCaption(host_.wizard().date(), who.fio));
    if (!host_.showModal())
        return;
    // The cursor stays on the record being edited, even if the list was
    // rebuilt while the window was open.
    if (table_.recNo() != recNo && !table_.goTo(recNo)) {
        fail(Status::failure(
            QStringLiteral("Изменяемая запись в таблице «%1» больше не видна.").arg(table_.definition().fileName)));
        return;
    }
    // The record enters the edit state only now, after OK; until then it has only been read, so
    // closing the window otherwise leaves it as it was.
    store(false, who.idx);
}

void MeasurementRecords::keyUp(int key)
{
    if (key != Qt::Key_Delete)
        return;
    if (!prompts_.confirm(owner_, QStringLiteral("Вы действительно хотите удалить эту строку из списка?")))
        return;
    // Acts on the record under the cursor. The flush runs only after a successful delete, and a
    // failure of either is reported.
    Status s = table_.deleteRecord();
    if (s)
        s = table_.flush();
    if (!s)
        fail(s);
}

} // namespace talvis
