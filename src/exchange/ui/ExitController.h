#pragma once

#include "exchange/ExitBackup.h"

#include <QObject>

namespace talvis {

class MainWindow;
struct AppContext;

// Closing the main window: the tables close, the data folder's index files
// go and a dated archive of the data is written.
class ExitController : public QObject, public exchange::ExitBackupView {
    Q_OBJECT

public:
    ExitController(MainWindow &window, AppContext &context);

    void FormClose();

private:
    void closeTables() override;
    void showStatus(const QString &text) override;
    void disableInput() override;

    MainWindow &window_;
    AppContext &context_;
    bool done_ = false;
};

// "Исправить индексы": the register's index files are deleted and written
// afresh from the records the tables hold.
class IndexRepairController : public QObject {
    Q_OBJECT

public:
    IndexRepairController(MainWindow &window, AppContext &context);
    void btFixIndicesClick();

private:
    MainWindow &window_;
    AppContext &context_;
};

} // namespace talvis
