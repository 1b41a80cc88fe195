#pragma once

#include "shell/MainWindowState.h"

#include <QObject>

#include <memory>

namespace talvis {

class MainWindow;
class Clock;

// The main window's own handlers: the 100 ms timer, the status bar (emphasis,
// hints of the control under the mouse, the panel widths), the mouse wheel,
// the closing of the window. Owns the window's MainWindowState.
class ShellController : public QObject, public MainWindowView {
    Q_OBJECT
public:
    ShellController(MainWindow &window, Clock &clock);
    ~ShellController() override;

    MainWindowState &state() { return *state_; }

    // statResize: the panels take two thirds and one third of the bar.
    void statResize();
    void statTimerTimer() { state_->onTick(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setStatusText(int panel, const QString &text) override;
    void setStatusBold(bool bold) override;
    void repaintStatus() override;
    void setCaption(const QString &caption) override;

    MainWindow &window_;
    std::unique_ptr<MainWindowState> state_;
};

} // namespace talvis
