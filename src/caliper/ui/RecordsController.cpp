/*
 * Ties the measurement grid, its table's cursor and the measurement wizard together on the main
 * window. The grid's current row and the table's cursor follow each other, each side checking for
 * a real difference before it moves the other. Clicks, double clicks and key releases in the grid
 * end up in MeasurementRecords, which reaches the wizard back through the WizardHost methods here.
 * The wizard is built on the first call that needs it, and installMeasurementRecords() supplies
 * the function that builds it.
 */
#include "caliper/ui/RecordsController.h"

#include "caliper/MeasurementStore.h"
#include "platform/ui/Controls.h"
#include "shell/ui/MainWindowNames.h"

#include "caliper/CaliperLink.h"
#include "caliper/FatEstimate.h"
#include "caliper/ui/MeasurementChartController.h"
#include "caliper/ui/MeasurementWizard.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/TableGridModel.h"
#include "register/AppTables.h"
#include "register/CurrentPatient.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace talvis {

namespace {

// The longest verbal conclusion the estimate gives.
QString longestConclusion()
{
    // Tries every whole percent from 0 to 100 for both sexes, so the result follows the wording
    // conclusionFor() gives. Of texts equal in length the first one found stays.
    QString longest;
    for (caliper::Sex sex : {caliper::Sex::Male, caliper::Sex::Female}) {
        for (int percent = 0; percent <= 100; ++percent) {
            const QString text = caliper::conclusionFor(sex, percent);
            if (text.size() > longest.size())
                longest = text;
        }
    }
    return longest;
}

QList<GridColumn> calColumns()
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    return {
        {MeasurementStore::dateField(), QStringLiteral("Дата"), 64, true, left, QStringLiteral("00.00.0000")},
        {MeasurementStore::fatPercentField(), QStringLiteral("Жир, %"), 62, true, left, QStringLiteral("00,0")},
        {MeasurementStore::conclusionField(), QStringLiteral("Заключение"), 64, true, left, longestConclusion(), true},
    };
}

} // namespace

// For a wizard that already exists. The pointer is stored once the other constructor has finished,
// so fmStat() finds it set and does not call the function.
RecordsController::RecordsController(QWidget &mainWindow, dbf::Table &dbf_cal, MeasurementWizard &fmStat,
                                     Prompts &prompts, MeasurementRecords::Sources sources)
    : RecordsController(
        mainWindow, dbf_cal, [&fmStat] { return &fmStat; }, prompts, std::move(sources))
{
    fmStat_ = &fmStat;
}

RecordsController::RecordsController(QWidget &mainWindow, dbf::Table &dbf_cal,
                                     std::function<MeasurementWizard *()> makeWizard, Prompts &prompts,
                                     MeasurementRecords::Sources sources)
    : QObject(&mainWindow), window_(mainWindow), table_(dbf_cal), makeWizard_(std::move(makeWizard))
{
    // The four controls must already exist in the window under these names, since everything below
    // uses them.
    grid_ = &requireControl<QTableView>(mainWindow, MainWindowNames::dbgrd_cal);
    lbRes_ = &requireControl<QLabel>(mainWindow, MainWindowNames::lbRes);
    btnPlant_ = &requireControl<QPushButton>(mainWindow, MainWindowNames::btn_plant);
    statTimer_ = &requireControl<QTimer>(mainWindow, MainWindowNames::statTimer);

    // Kept so that dbgrd_calCellClick() can tell whether the format has changed since.
    dateFormat_ = dates::shortDateFormat();
    table_.setDisplayDateFormat(dateFormat_);
    model_ = new TableGridModel(table_, calColumns(), this);
    // The view gets a new selection model with setModel(), so the connection to selectionModel()
    // below has to come after this.
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    new GridColumns(*grid_, model_->columns());

    records_ = std::make_unique<MeasurementRecords>(table_, *this, prompts, std::move(sources));
    records_->setOwner(&window_);
    records_->showSummary = [this](const QString &text) { lbRes_->setText(text); };
    records_->pauseStatTimer = [this](bool pause) { pauseStatTimer(pause); };

    // The grid's current row is the cursor's record, both ways.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        // With no current row current.row() is -1. A record number of 0 means no record, and the
        // cursor then stays where it is.
        const quint32 recNo = model_->recordAt(current.row());
        if (recNo != 0 && recNo != table_.recNo())
            table_.goTo(recNo);
    });
    connect(&table_, &dbf::Table::afterScroll, this, &RecordsController::cursorMoved);
    connect(model_, &QAbstractItemModel::modelReset, this, &RecordsController::selectCursorRow);
    connect(grid_, &QTableView::clicked, this, &RecordsController::dbgrd_calCellClick);
    connect(btnPlant_, &QPushButton::clicked, this, &RecordsController::btn_plantClick);
    // Both filters are needed: key events go to the view itself, mouse events to its viewport.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    // The cursor may already stand on a record, and no signal has announced it to the grid.
    selectCursorRow();
}

RecordsController::~RecordsController() = default;

// The sources keep a reference to patient and ask it at each use, so they follow a change of
// patient; it must outlive them.
MeasurementRecords::Sources RecordsController::sourcesFrom(const CurrentPatient &patient,
                                                           std::function<void()> selectPending)
{
    MeasurementRecords::Sources sources;
    sources.current = providerOf(patient);
    sources.registered = [&patient]() -> std::optional<Patient> {
        if (!patient.inRegister())
            return std::nullopt;
        return patient.value();
    };
    sources.selectPending = std::move(selectPending);
    return sources;
}

MeasurementWizard &RecordsController::fmStat()
{
    if (!fmStat_)
        fmStat_ = makeWizard_();
    return *fmStat_;
}

caliper::WizardLogic &RecordsController::wizard() { return fmStat().logic(); }

void RecordsController::setCaption(const QString &caption) { fmStat().setWindowTitle(caption); }

// Blocks until the wizard closes. Any result other than Accepted, such as cancelling, gives false.
bool RecordsController::showModal() { return fmStat().exec() == QDialog::Accepted; }

void RecordsController::dbgrd_calCellClick()
{
    // The grid's dates follow the program's short date format, which the
    // patient card may have switched since.
    if (const QString format = dates::shortDateFormat(); format != dateFormat_) {
        dateFormat_ = format;
        table_.setDisplayDateFormat(format);
        model_->reload();
    }
    // Runs on every call, whether or not the date format changed.
    records_->refreshSummary();
}

void RecordsController::cursorMoved()
{
    // A new filter (another patient) changes the rows without a contents
    // signal; the cursor's move is the only news of it.
    const std::vector<quint32> visible = table_.visibleRecNos();
    // Different counts settle it without the loop. With equal counts the order matters too:
    // visible records 3, 7, 9 against rows 3, 7, 8 differ at index 2 and cause a reload.
    bool same = int(visible.size()) == model_->rowCount();
    for (size_t i = 0; same && i < visible.size(); ++i)
        same = visible[i] == model_->recordAt(int(i));
    if (!same)
        model_->reload(); // selects the cursor's row on reset
    else
        selectCursorRow();
}

void RecordsController::selectCursorRow()
{
    const int row = model_->currentRow();
    QItemSelectionModel *selection = grid_->selectionModel();
    // No row for the cursor, so the grid must not keep an old selection.
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    // Skipping a row that is already current ends the round trip between grid and cursor, and
    // leaves the current cell in the column the user chose.
    if (selection->currentIndex().row() != row)
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Calls are meant in pairs, pause then resume. A second pause in a row would find the timer
// stopped and record false, and the resume after it would not start it. A timer that was idle
// before the pause stays idle.
void RecordsController::pauseStatTimer(bool pause)
{
    if (!statTimer_)
        return;
    if (pause) {
        timerWasRunning_ = statTimer_->isActive();
        statTimer_->stop();
    } else if (timerWasRunning_) {
        statTimer_->start();
    }
}

bool RecordsController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The press before it has already made the clicked row current.
        dbgrd_calDblClick();
    } else if (watched == grid_ && event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A held key sends repeated releases; only the real one counts.
        if (!key->isAutoRepeat())
            dbgrd_calKeyUp(key->key());
    }
    // The events are passed on, so the grid still handles them itself.
    return QObject::eventFilter(watched, event);
}

RecordsController *installMeasurementRecords(QWidget &window, Clock &clock, Prompts &prompts, AppTables &tables,
                                             const CurrentPatient &patient, std::function<void()> selectPending,
                                             CaliperLink &link, CaliperState &state, const QString &userSettingsFile)
{
    // Runs later than this function, at the first use of the wizard, so the objects captured by
    // reference must live as long as the panel. The link gets its receiver at that moment. The
    // window, as parent, owns the wizard.
    auto makeWizard = [&window, &clock, &state, &patient, &prompts, &link] {
        auto *fmStat = new MeasurementWizard(clock, state, providerOf(patient), &window);
        fmStat->setPrompts(&prompts);
        link.setFoldReceiver(fmStat);
        return fmStat;
    };
    // The window also owns the returned controller, so the caller must not delete it.
    auto *records = new RecordsController(window, *tables.dbf_cal, std::move(makeWizard), prompts,
                                          RecordsController::sourcesFrom(patient, std::move(selectPending)));
    new MeasurementChartController(window, *tables.dbf_cal, *records, providerOf(patient), userSettingsFile);
    return records;
}

} // namespace talvis
