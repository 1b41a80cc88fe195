/*
 * Lets a person pick a backup archive in a window-modal dialog and restores the data folder from
 * it. A click on the button reads the archive list and builds the dialog; its slots then lead,
 * from a list row or from a picked file, into restoreFrom, the one place where the restore is
 * confirmed and carried out. There this object is handed to restoreArchive as the view that closes
 * and reopens the tables and shows progress. The tables are shared with the rest of the program
 * through a reference, so any step may find them absent.
 */
#include "exchange/ui/RestoreController.h"

#include "platform/Prompts.h"
#include "register/AppTables.h"
#include "shell/AppPaths.h"
#include "shell/MainWindowState.h"
#include "shell/ui/MainWindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace talvis {

namespace {

// Switches units at 1024 and 1024 * 1024 bytes: 1023 stays in whole bytes, 1536 gives "1,5 КБ".
// QString::number writes a decimal point in any locale, hence the replacement by a comma.
QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 Б").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 КБ").arg(QString::number(double(bytes) / 1024, 'f', 1).replace(u'.', u','));
    return QStringLiteral("%1 МБ").arg(QString::number(double(bytes) / (1024 * 1024), 'f', 1).replace(u'.', u','));
}

} // namespace

RestoreController::RestoreController(MainWindow &window, Clock &clock, Prompts &prompts, const AppPaths &paths,
                                     MainWindowState &state, std::unique_ptr<AppTables> &tables)
    : QObject(&window), window_(window), clock_(clock), prompts_(prompts), paths_(paths), state_(state), tables_(tables)
{
    connect(window.btRestore, &QPushButton::clicked, this, &RestoreController::btRestoreClick);
}

QString RestoreController::backupFolder() const { return paths_.inWorkingDir(paths_.backupDir); }

void RestoreController::btRestoreClick()
{
    // The pointer empties itself when the dialog is destroyed, so a click while it is shown does
    // nothing and a later one builds a new dialog from a fresh listing.
    if (dialog_)
        return;
    // The class's own showStatus also runs pending paint events, so the text is visible while
    // listArchives holds this thread; clearing it afterwards needs no such push.
    showStatus(QStringLiteral("Читаю архивы..."));
    archives_ = exchange::listArchives(backupFolder());
    state_.showStatus(QString());

    auto *dialog = new QDialog(&window_);
    dialog->setObjectName(QStringLiteral("fmRestore"));
    dialog->setWindowTitle(dialogTitle());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->resize(620, 360);
    auto *layout = new QVBoxLayout(dialog);
    auto *caption = new QLabel(QStringLiteral("Архивы в папке «%1», новые сверху:")
                                   .arg(QDir::toNativeSeparators(QDir::cleanPath(backupFolder()))),
                               dialog);
    caption->setObjectName(QStringLiteral("lblBackups"));
    caption->setWordWrap(true);
    layout->addWidget(caption);

    list_ = new QTreeWidget(dialog);
    list_->setObjectName(QStringLiteral("lvBackups"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("Дата и время"), QStringLiteral("Размер"), QStringLiteral("Пациентов"),
                            QStringLiteral("Замеров")});
    // Row n of the list must stay archives_[n]: btRestoreOkClick finds the archive by row number
    // alone. Sorting or filtering the widget would make it restore another archive.
    for (const exchange::ArchiveInfo &a : archives_) {
        auto *item = new QTreeWidgetItem(list_);
        item->setText(0, a.moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        item->setText(1, sizeText(a.size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // An archive with a problem keeps its row so the numbering holds; the mark takes the place
        // of the patient count, and the reason is in the tooltips.
        if (a.problem.isEmpty()) {
            item->setText(2, QLocale(QLocale::Russian).toString(a.patients));
            item->setText(3, QLocale(QLocale::Russian).toString(a.measurements));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        } else {
            item->setText(2, QStringLiteral("повреждён"));
            item->setForeground(2, Qt::red);
        }
        item->setToolTip(0, a.problem.isEmpty() ? a.fileName : a.problem);
        item->setToolTip(2, a.problem);
    }
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The last column would otherwise take spare width too; only the date column is meant to grow.
    // The others are fitted after the rows exist, because their width comes from the contents.
    list_->header()->setStretchLastSection(false);
    for (int c = 1; c < 4; ++c)
        list_->resizeColumnToContents(c);
    if (!archives_.isEmpty())
        list_->setCurrentItem(list_->topLevelItem(0));
    layout->addWidget(list_, 1);

    if (archives_.isEmpty()) {
        auto *none = new QLabel(noArchivesText(), dialog);
        none->setObjectName(QStringLiteral("lblNoBackups"));
        layout->addWidget(none);
    }

    auto *buttons = new QDialogButtonBox(dialog);
    auto *fromFile = buttons->addButton(QStringLiteral("Другой файл…"), QDialogButtonBox::ActionRole);
    fromFile->setObjectName(QStringLiteral("btRestoreFromFile"));
    auto *ok = buttons->addButton(QStringLiteral("Восстановить"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btRestoreOk"));
    // With an empty list only the file button can lead to a restore.
    ok->setEnabled(!archives_.isEmpty());
    auto *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btRestoreCancel"));
    layout->addWidget(buttons);
    connect(fromFile, &QPushButton::clicked, this, &RestoreController::btRestoreFromFileClick);
    // The button box's accepted signal is not connected, so pressing this button does not close
    // the dialog by itself; restoreFrom does that once the person has agreed.
    connect(ok, &QPushButton::clicked, this, &RestoreController::btRestoreOkClick);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &RestoreController::btRestoreOkClick);

    dialog_ = dialog;
    // Returns at once, unlike exec(); everything further happens in the slots connected above.
    dialog->open();
}

void RestoreController::btRestoreOkClick()
{
    // With no current item the index is -1, which the range check below turns into a quiet return.
    const int row = list_ ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    if (row < 0 || row >= archives_.size())
        return;
    const exchange::ArchiveInfo info = archives_.at(row);
    // The dialog stays open after the message, so another archive can be chosen.
    if (!info.problem.isEmpty()) {
        prompts_.error(dialog_, info.problem);
        return;
    }
    restoreFrom(info);
}

void RestoreController::btRestoreFromFileClick()
{
    // An empty path means the file choice was cancelled. A picked file has not been through
    // listArchives, so it is checked here before its counts can be shown for confirmation.
    const QString path = prompts_.openFileName(dialog_, openFileTitle(), QDir::homePath(), openFileFilter());
    if (path.isEmpty())
        return;
    showStatus(QStringLiteral("Проверяю архив..."));
    const Result<exchange::ArchiveInfo> checked = exchange::checkArchive(path);
    state_.showStatus(QString());
    if (!checked) {
        prompts_.error(dialog_, checked.message());
        return;
    }
    restoreFrom(checked.value());
}

bool RestoreController::restoreFrom(const exchange::ArchiveInfo &info)
{
    // The question belongs to the dialog while there is one, otherwise to the main window. A
    // refusal leaves the dialog as it was.
    QWidget *owner = dialog_ ? static_cast<QWidget *>(dialog_) : &window_;
    if (!prompts_.confirm(owner, exchange::confirmationText(info)))
        return false;
    if (dialog_)
        dialog_->accept();

    exchange::RestoreFolders folders;
    folders.dataFolder = paths_.tableFolder();
    folders.backupFolder = backupFolder();
    // Open tables know their measurement folder; without them it is derived from the program
    // folder.
    folders.measurementFolder = tables_ ? tables_->measurementFolder : measurementFolderOf(paths_.programDir);
    // Input stays off while the tables may be closed. A failure comes back as a value in done, so
    // the window is enabled again on both outcomes.
    window_.setEnabled(false);
    const Result<exchange::RestoreOutcome> done = exchange::restoreArchive(info.path, folders, clock_, *this);
    window_.setEnabled(true);
    // The list is rebuilt from the tables as they are now; should they have
    // failed to open again, the list is left alone (the message says why).
    const bool open =
        tables_ && tables_->pdb && tables_->pdb->isOpen() && tables_->dbPeople->isOpen() && tables_->dbf_cal->isOpen();
    // This comes before the outcome is looked at, so a failed restore whose tables are open again
    // gets a rebuilt list as well. The list is looked up first and the patient selected in it
    // second; either hook may be unset.
    if (open && state_.hooks.lookupTimed)
        state_.hooks.lookupTimed();
    if (open && state_.hooks.selectCurrentPatient)
        state_.hooks.selectCurrentPatient();
    if (!done) {
        state_.showStatus(QStringLiteral("Данные не восстановлены"));
        prompts_.error(&window_, done.message());
        return false;
    }
    state_.showStatus(QStringLiteral("Данные восстановлены из архива"));
    prompts_.notice(&window_, QStringLiteral("Данные восстановлены из архива «%1»: %2, %3.\n"
                                             "Прежние данные сохранены в архив «%4».")
                                  .arg(info.fileName, exchange::patientsText(done->restored.patients),
                                       exchange::measurementsText(done->restored.measurements),
                                       QDir::toNativeSeparators(done->safetyArchive)));
    return true;
}

void RestoreController::closeTables()
{
    // The working list lives in memory and stays; it is rebuilt afterwards.
    if (!tables_)
        return;
    // Takes the addresses of the holders, so the tables are closed in place and the AppTables
    // object remains for reopenTables to open again. A holder without a table is skipped.
    for (auto *table : {&tables_->dbPeople, &tables_->pdb, &tables_->dbf_cal})
        if (*table)
            (*table)->close();
}

Status RestoreController::reopenTables()
{
    if (!tables_)
        return {};
    return tables_->reopen();
}

// The restore runs on the interface thread, so without this the text would not be painted until it
// ended. User input is left out to keep a click from starting something in the middle.
void RestoreController::showStatus(const QString &text)
{
    state_.showStatus(text);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace talvis
