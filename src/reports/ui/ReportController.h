#pragma once

#include <QObject>
#include <functional>

class QLineEdit;
class QWidget;

namespace talvis {

class Clock;
class Prompts;
namespace dbf {
class Table;
}

// The "Печать" button under the measurement grid: prints the selected
// measurement of the current patient on the printer the user chooses.
class ReportController : public QObject {
    Q_OBJECT

public:
    // window holds BitBtn1 and NameOffice. selectPending brings the register's
    // selection up to date with the list's current row before the report reads it.
    ReportController(QWidget &window, dbf::Table &workingList, dbf::Table &people,
                     dbf::Table &measurements, Prompts &prompts, Clock &clock,
                     std::function<void()> selectPending = {});

public slots:
    void BitBtn1Click();

private:
    QWidget &window_;
    dbf::Table &workingList_;
    dbf::Table &people_;
    dbf::Table &measurements_;
    Prompts &prompts_;
    Clock &clock_;
    std::function<void()> selectPending_;
    QLineEdit *nameOffice_ = nullptr;
};

} // namespace talvis
