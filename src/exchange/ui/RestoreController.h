#pragma once

#include "exchange/restore/Restore.h"

#include <QObject>
#include <QPointer>

#include <memory>

#include <QDialog>
class QTreeWidget;

namespace talvis {

class MainWindow;
class Clock;
class Prompts;
class MainWindowState;
struct AppPaths;
struct AppTables;

// "Восстановить из архива…" on the settings page: a dialog lists the
// archives of the backup folder (or a file is picked elsewhere), the person
// confirms with the archive's counts in front of them, and the data folder is
// restored while the program runs: its tables close, the folders change
// places, the tables open again and the working list is rebuilt.
class RestoreController : public QObject, private exchange::RestoreView {
    Q_OBJECT

public:
    RestoreController(MainWindow &window, Clock &clock, Prompts &prompts, const AppPaths &paths, MainWindowState &state,
                      std::unique_ptr<AppTables> &tables);

    void btRestoreClick();
    // The dialog fmRestore while it is shown.
    QDialog *dialog() const { return dialog_; }

    static QString dialogTitle() { return QStringLiteral("Восстановление из архива"); }
    static QString openFileTitle() { return QStringLiteral("Выберите архив для восстановления"); }
    static QString openFileFilter() { return QStringLiteral("Архивы ZIP (*.zip)"); }
    static QString noArchivesText() { return QStringLiteral("В папке архивов нет ни одного архива."); }

private:
    void btRestoreOkClick();
    void btRestoreFromFileClick();
    // Confirms and restores; true when the data were restored.
    bool restoreFrom(const exchange::ArchiveInfo &info);

    void closeTables() override;
    Status reopenTables() override;
    void showStatus(const QString &text) override;

    QString backupFolder() const;

    MainWindow &window_;
    Clock &clock_;
    Prompts &prompts_;
    const AppPaths &paths_;
    MainWindowState &state_;
    // The program's tables; null until they open and after they close.
    std::unique_ptr<AppTables> &tables_;
    QPointer<QDialog> dialog_;
    QTreeWidget *list_ = nullptr;
    QList<exchange::ArchiveInfo> archives_;
};

} // namespace talvis
