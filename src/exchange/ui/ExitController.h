#pragma once

#include "exchange/ExitBackup.h"

#include <QObject>

#include <memory>

namespace talvis {

class MainWindow;
class Clock;
class Prompts;
class MainWindowState;
struct AppPaths;
struct AppTables;

// Closing the main window: the tables close, the data folder's index files
// go and a dated archive of the data is written.
class ExitController : public QObject, public exchange::ExitBackupView {
    Q_OBJECT

public:
    ExitController(MainWindow &window, Clock &clock, Prompts &prompts, const AppPaths &paths, MainWindowState &state,
                   std::unique_ptr<AppTables> &tables);

    void FormClose();

private:
    void closeTables() override;
    void showStatus(const QString &text) override;
    void disableInput() override;

    MainWindow &window_;
    Clock &clock_;
    Prompts &prompts_;
    const AppPaths &paths_;
    MainWindowState &state_;
    // The program's tables; null until they open and after they close.
    std::unique_ptr<AppTables> &tables_;
    bool done_ = false;
};

// "Исправить индексы": the register's index files are deleted and written
// afresh from the records the tables hold.
class IndexRepairController : public QObject {
    Q_OBJECT

public:
    IndexRepairController(MainWindow &window, const AppPaths &paths);
    void btFixIndicesClick();

private:
    MainWindow &window_;
    const AppPaths &paths_;
};

} // namespace talvis
