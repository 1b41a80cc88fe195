#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QWidget;

namespace talvis {

class Clock;
class CurrentPatient;
class Prompts;
namespace dbf {
class Table;
}

// The "Печать" button under the measurement grid: prints the selected
// measurement of the current patient on the printer the user chooses. With
// Shift held, or from the grid's context menu "Предварительный просмотр", it
// shows the same page in a print preview instead.
class ReportController : public QObject {
    Q_OBJECT

public:
    // window holds BitBtn1, dbgrd_cal and NameOffice; patient is the
    // register's current patient, measurements the table under dbgrd_cal.
    // selectPending brings the register's selection up to date with the
    // list's current row before the report reads it.
    ReportController(QWidget &window, const CurrentPatient &patient, dbf::Table &measurements, Prompts &prompts,
                     Clock &clock, std::function<void()> selectPending = {});

    static QString previewText() { return QStringLiteral("Предварительный просмотр"); }

public slots:
    void BitBtn1Click();
    void printReport();
    void previewReport();

private:
    // The page of the selected measurement; empty after telling the user why
    // there is none.
    std::optional<QByteArray> composeSelected();

    QWidget &window_;
    const CurrentPatient &patient_;
    dbf::Table &measurements_;
    Prompts &prompts_;
    Clock &clock_;
    std::function<void()> selectPending_;
    QLineEdit *nameOffice_ = nullptr;
};

} // namespace talvis
