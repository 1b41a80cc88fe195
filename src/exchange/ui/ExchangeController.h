#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace talvis {
class Clock;
class Prompts;
class MainWindow;
} // namespace talvis
namespace talvis::dbf {
class Table;
}

namespace talvis::exchange {

// The pupil-list import (btImp) and CSV export (btExportAll) buttons of the
// main window. Finds its buttons by objectName; the work itself is done by
// importPupilList and exportRegister.
class ExchangeController : public QObject {
    Q_OBJECT

public:
    struct Context {
        QWidget *mainWindow = nullptr;
        dbf::Table *people = nullptr; // the register's editing cursor (dbPeople)
        Prompts *prompts = nullptr;
        Clock *clock = nullptr;
        QString programDir;
        std::function<void(const QString &)> setStatus; // first status-bar panel
        QStringList shippedDirs;                        // where the shipped import pattern is, after programDir
    };

    explicit ExchangeController(Context context, QObject *parent = nullptr);

    void btImpClick(QObject *sender);
    void btExportAllClick(QObject *sender);

    // The file dialog dlgImport.
    static QString dlgImportTitle() { return QStringLiteral("Выберите CSV для импорта по шаблону IMPORT.PTN"); }
    static QString dlgImportFilter() { return QStringLiteral("Файлы CSV (*.csv)"); }

private:
    Context c_;
};

} // namespace talvis::exchange
