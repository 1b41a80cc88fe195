#pragma once

#include "cards/PatientCard.h"

#include <QObject>
#include <memory>

class QWidget;

namespace talvis {
class Clock;
class Prompts;
namespace dbf {
class Table;
}
} // namespace talvis

namespace talvis::cards {

class PatientCommands;
class PatientListHook;
class PatientCardDialog;

// Gives the main window its patient commands: creates the commands and the
// patient card (one instance, made when a command first shows it and reused
// for every opening after), and binds the button "Добавить пациента"
// (btPplAppend), found by its name.
//
// The patient grid's double click, Enter and Delete key are seen by the
// register's grid handling, which calls rdbgrDblClick() and rdbgrDeleteKey();
// listening to the grid here as well would run each command twice.
class PatientCommandsController : public QObject {
    Q_OBJECT

public:
    PatientCommandsController(QWidget &window, Prompts &prompts, const Clock &clock, dbf::Table &people,
                              dbf::Table &measurements, PatientListHook &list);
    ~PatientCommandsController() override;

    // The card, made now if no command has shown it yet.
    PatientCardDialog &card();
    PatientCommands &commands() { return *commands_; }

    void btPplAppendClick();
    void rdbgrDblClick();  // also Enter in the grid
    void rdbgrDeleteKey(); // Delete released in the grid

private:
    class CardOnFirstUse;

    QWidget &window_;
    Prompts &prompts_;
    const Clock &clock_;
    PatientCardDialog *card_ = nullptr; // a child of the window, once made
    std::unique_ptr<CardOnFirstUse> cardView_;
    std::unique_ptr<PatientCommands> commands_;
};

} // namespace talvis::cards
