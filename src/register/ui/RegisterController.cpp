/*
 * Joins the main window's widgets to PatientRegister and the working list. Input travels down from
 * widget signals, filtered grid events and the window's hooks into register_, and its results come
 * back up through the RegisterView overrides near the end. The list's current row is the state
 * both sides share: a move in the grid is written to the list, the list announces it, and
 * followCursor() brings the grid level, with syncing_ stopping the echo. Rebuilds read the filter
 * controls afresh when they run, so no copy of them is kept here.
 */
#include "register/ui/RegisterController.h"

#include "platform/Prompts.h"
#include "platform/dbf/Table.h"
#include "register/PatientStore.h"
#include "register/WorkingList.h"
#include "register/ui/RegisterGrid.h"
#include "shell/MainWindowState.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/RollOut.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

namespace talvis {

RegisterController::RegisterController(MainWindow &window, Clock &clock, Prompts &prompts, MainWindowState &state,
                                       dbf::Table &pdb, WorkingList &rdb, dbf::Table &people, dbf::Table &measurements)
    : QObject(&window), window_(window), prompts_(prompts), state_(state), rdb_(rdb), people_(people)
{
    // The register gets this object as its view while model_ is still null, so the RegisterView
    // overrides must not use the model.
    register_ = std::make_unique<PatientRegister>(pdb, rdb, people, measurements, *this);
    register_->setClock(clock);

    model_ = new WorkingListModel(rdb, workingListColumns(), this);
    QTableView &grid = *window.rdbgr;
    // setModel() gives the grid a new selection model, so the currentRowChanged connection below
    // has to come after it.
    grid.setModel(model_);
    applyColumns(grid, *model_);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Key events arrive at the grid but mouse events at its viewport, so the filter goes on both
    // and eventFilter() tells them apart by the watched object.
    grid.installEventFilter(this);
    grid.viewport()->installEventFilter(this);
    grid.horizontalHeader()->setSectionsClickable(true);
    // Qt wires the corner button to select all; disconnect() drops that so a click only opens the
    // column chooser.
    if (auto *corner = grid.findChild<QAbstractButton *>()) {
        corner->disconnect();
        connect(corner, &QAbstractButton::clicked, this, [this] { chooseColumns(*window_.rdbgr, *model_, prompts_); });
    }

    grid.horizontalHeader()->setSortIndicatorShown(true);
    connect(grid.horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        register_->titleClicked(fieldOfColumn(column));
        showSortIndicator();
    });
    connect(&grid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        register_->cellClicked(fieldOfColumn(index.column()));
        refreshMeasurementSummary();
    });
    connect(&grid, &QTableView::doubleClicked, this, [this] {
        if (onEditRequested)
            onEditRequested();
    });
    // Passes the grid's own moves on to the list. A reset leaves the grid with an invalid index,
    // which must not overwrite the list's row.
    connect(grid.selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (syncing_ || !current.isValid())
            return;
        rdb_.setCurrentRow(current.row());
    });
    // Every move of the list's current row, whoever made it (the grid, the
    // keys, a rebuild, a removal), reaches the handler through this one
    // connection.
    connect(&rdb, &WorkingList::currentMoved, this, &RegisterController::rdbAfterScroll);
    // A reset clears the grid's current index, and this puts it back. Connected after setModel(),
    // it runs once the view has dealt with the reset itself.
    connect(model_, &QAbstractItemModel::modelReset, this, &RegisterController::followCursor);

    connect(window.btFind, &QPushButton::clicked, this, &RegisterController::btFindClick);
    connect(window.btApply, &QPushButton::clicked, this, &RegisterController::btApplyClick);
    // textChanged fires for clear() as well as for typing, and btApplyClick() relies on that.
    connect(window.edSearch, &QLineEdit::textChanged, this, &RegisterController::edSearchChange);
    // The address box keeps what is typed in lower case.
    connect(window.ByAddress, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString lower = text.toLower();
        if (lower != text) {
            // setText() sends the cursor to the end, which would disturb typing in the middle of
            // the text, so the position is restored. It does not emit textEdited, so this handler
            // is not entered again.
            const int cursor = window_.ByAddress->cursorPosition();
            window_.ByAddress->setText(lower);
            window_.ByAddress->setCursorPosition(cursor);
        }
    });

    // The hooks capture this object and may be called only while it lives.
    MainWindowHooks &hooks = state.hooks;
    hooks.selectCurrentPatient = [this] { register_->selectCurrentPatient(); };
    hooks.lookupTimed = [this] { LookupTimed(); };
    hooks.mouseWheel = [this](bool wheelUp) {
        if (wheelUp)
            people_.prior();
        else
            people_.next();
        return true;
    };
}

RegisterController::~RegisterController() = default;

filters::FilterControls RegisterController::filterControls() const
{
    // Values are filled in even when their check box is off, so the by... flags decide whether
    // they count. Sex is "м" whenever rbBySexF is not checked.
    filters::FilterControls c;
    c.bySex = window_.cbBySexFlt->isChecked();
    c.sex = window_.rbBySexF->isChecked() ? QStringLiteral("ж") : QStringLiteral("м");
    c.byBirthYear = window_.cbByBDayFlt->isChecked();
    c.birthYear = window_.edByBDay->value();
    c.byAddress = window_.cbByAddressFlt->isChecked();
    c.address = window_.ByAddress->text();
    return c;
}

QString RegisterController::fieldOfColumn(int column) const
{
    // An invalid index has column -1 and yields an empty field name, as does a column past the
    // end.
    const QList<GridColumn> &columns = model_->columns();
    return column >= 0 && column < columns.size() ? columns[column].field : QString();
}

void RegisterController::LookupTimed() { register_->lookupTimed(filterControls(), window_.edSearch->text()); }

void RegisterController::btFindClick()
{
    LookupTimed();
    window_.rdbgr->viewport()->update();
}

void RegisterController::btApplyClick()
{
    // Only one branch may start the rebuild, or the list would be built twice. With text in the
    // box, clear() goes through edSearchChange(); with an empty box nothing would change, so the
    // lookup is called directly.
    if (!window_.edSearch->text().isEmpty())
        window_.edSearch->clear(); // the change starts the delayed rebuild
    else
        LookupTimed();
    refreshMeasurementSummary();
}

void RegisterController::edSearchChange(const QString &text)
{
    register_->quickSearchChanged(text);
    state_.noteSearchEdited();
}

void RegisterController::rdbAfterScroll()
{
    // Slots connected directly run before the grid has followed, so they should take the current
    // row from the list, not from the grid.
    emit afterScrollHandled();
    state_.noteListScrolled();
    followCursor();
}

bool RegisterController::rebuildAndSelect(qint64 idx)
{
    // The rebuild comes first so that a new or changed record can be in the list when it is
    // searched. The filters and search text still apply, so a patient they exclude is not found.
    btFindClick();
    // Found, the row is current and the move noted like any other.
    return rdb_.locateIdx(idx);
}

void RegisterController::removeCurrentRow()
{
    // The removal moves the list on to the following row.
    rdb_.removeCurrentRow();
}

void RegisterController::selectNow() { register_->selectCurrentPatient(); }

// The title of the column whose order the list is in carries Qt's sort
// arrow; none when the order is not a column's (the school-and-class order).
void RegisterController::showSortIndicator()
{
    QHeaderView *header = window_.rdbgr->horizontalHeader();
    const QString tag = rdb_.order();
    // -1 shows no arrow. It also stays when the list's order is "ALL", since the test below passes
    // over that tag for every column.
    int sorted = -1;
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString columnTag = PatientRegister::tagForColumn(fieldOfColumn(column));
        // Columns without an order of their own get the general tag.
        if (columnTag != QStringLiteral("ALL") && columnTag == tag) {
            sorted = column;
            break;
        }
    }
    // Every order of the list runs upwards.
    header->setSortIndicator(sorted, Qt::AscendingOrder);
}

// Keeps the grid's current row on the working list's current record.
void RegisterController::followCursor()
{
    showSortIndicator();
    // The arrow is brought up to date even during a rebuild, but the row is left for a later call,
    // from a move or a model reset.
    if (rdb_.rebuilding())
        return;
    const int row = rdb_.currentRow();
    QTableView &grid = *window_.rdbgr;
    // This ends the round trip of a move made in the grid: the list reports it back, the rows are
    // already equal, and nothing more happens. With no current row in the list the grid stays as
    // it is.
    if (row < 0 || grid.currentIndex().row() == row)
        return;
    // While this is set, the currentRowChanged handler does not write the row back to the list.
    syncing_ = true;
    // The user's column is kept; after a reset it is -1, which becomes 0.
    const int column = std::max(0, grid.currentIndex().column());
    grid.setCurrentIndex(model_->index(row, column));
    syncing_ = false;
}

bool RegisterController::eventFilter(QObject *watched, QEvent *event)
{
    QTableView *grid = window_.rdbgr;
    if (watched == grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool navigation = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp
                                || key->key() == Qt::Key_PageDown || key->key() == Qt::Key_Home
                                || key->key() == Qt::Key_End || key->key() == Qt::Key_Left
                                || key->key() == Qt::Key_Right || key->key() == Qt::Key_Tab
                                || (key->modifiers() & Qt::ControlModifier);
        // Navigation keys and Ctrl combinations go on to the view. Other presses are swallowed, so
        // the view's own keyboard search does not compete with the incremental one.
        if (!navigation) {
            rdbgrKeyPress(key);
            return true;
        }
    } else if (watched == grid && event->type() == QEvent::KeyRelease) {
        rdbgrKeyUp(static_cast<QKeyEvent *>(event));
    } else if (watched == grid->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        if (button == Qt::RightButton || button == Qt::MiddleButton)
            grid->viewport()->repaint();
    }
    return QObject::eventFilter(watched, event);
}

void RegisterController::rdbgrKeyPress(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onEditRequested)
            onEditRequested();
        return;
    }
    QChar typed;
    // Backspace has no printable text, so it is passed as character 8. Keys such as Delete leave
    // typed null and are ignored here.
    if (event->key() == Qt::Key_Backspace)
        typed = QChar(8);
    else if (!event->text().isEmpty() && event->text().at(0).isPrint())
        typed = event->text().at(0);
    if (typed.isNull())
        return;
    showProgressText(register_->incrementalSearch(typed));
}

void RegisterController::rdbgrKeyUp(QKeyEvent *event)
{
    // Modifiers are read at the release, so Ctrl must still be held when the other key comes up.
    // The font keys also need the keypad flag: plus and minus of the main row do nothing.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && onDeleteRequested)
        onDeleteRequested();
    if (ctrl && event->key() == Qt::Key_PageUp)
        register_->toFirstRow();
    if (ctrl && event->key() == Qt::Key_PageDown)
        register_->toLastRow();
    if (ctrl && keypad && event->key() == Qt::Key_Plus)
        changeGridFont(+1);
    if (ctrl && keypad && event->key() == Qt::Key_Minus)
        changeGridFont(-1);
}

void RegisterController::changeGridFont(int points)
{
    QFont font = window_.rdbgr->font();
    // Fonts set in pixels have no point size yet: start from the one shown.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    // Point sizes must be above zero: from size 1, a step of -1 gives 0 and is raised back to 1.
    font.setPointSizeF(std::max<qreal>(1, size + points));
    window_.rdbgr->setFont(font);
    window_.update();
}

void RegisterController::showCurrentFilters(const QString &text) { window_.lbCurFilters->setText(text); }

void RegisterController::showFound(const QString &text)
{
    window_.lbSrchd->setText(text);
    // setText() only schedules painting, which would wait for the event loop; repaint() shows the
    // text at once, even in the middle of a long lookup.
    window_.lbSrchd->repaint();
}

void RegisterController::showProgress(int percent) { window_.pb1->setValue(percent); }

void RegisterController::showStatus(const QString &text) { state_.showStatus(text); }

void RegisterController::showProgressText(const QString &text) { window_.statPanel0->setText(text); }

void RegisterController::showPatientName(const QString &text) { state_.showPatient(text); }

void RegisterController::collapseFilters() { window_.rollFilters->collapse(); }

void RegisterController::showError(const QString &text) { prompts_.error(&window_, text); }

void RegisterController::refreshMeasurementSummary()
{
    if (onSummaryRefresh)
        onSummaryRefresh();
}

} // namespace talvis
