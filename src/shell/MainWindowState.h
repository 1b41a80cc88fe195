#pragma once

#include "platform/Clock.h"
#include "platform/Status.h"

#include <QString>

#include <functional>

namespace talvis {

// What the main window's state needs of the window itself.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void setStatusText(int panel, const QString &text) = 0;
    virtual void setStatusBold(bool bold) = 0;
    // Hides and shows the status bar so that it repaints at once, even while
    // a long operation keeps the event loop busy.
    virtual void repaintStatus() = 0;
    virtual void setCaption(const QString &caption) = 0;
};

// Work that other subsystems plug into the main window's life. Each is
// optional; an empty hook is skipped.
struct MainWindowHooks {
    // Opens or creates the program's tables while the window is created;
    // a failure ends the start.
    std::function<Status()> openTables;
    // Creation step 1: reads the settings file. A failure ends the creation
    // steps (the later ones are skipped) but the window opens all the same.
    std::function<Status()> readSettingsFile;
    // Creation step 3: the width of the register grid's address column.
    std::function<void()> changeViewInterface;
    // Timer: narrows the tables to the current row's patient.
    std::function<void()> selectCurrentPatient;
    // Timer: rebuilds the working list after quick-search typing.
    std::function<void()> lookupTimed;
    // Wheel on the main page: moves the register table; true when handled.
    std::function<bool(bool wheelUp)> mouseWheel;
    // The window is closing: tables closed, backup written.
    std::function<void()> formClose;
};

// Status-bar emphasis, the pending selection and lookup, the version caption
// and the order of the creation steps. The window's 100 ms timer calls
// onTick(); times come from the clock's millisecond ticks.
class MainWindowState {
public:
    static constexpr int kStatusPanels = 2;
    static constexpr int kEmphasisTicks = 5;
    static constexpr int kTimerIntervalMs = 100;
    static constexpr quint32 kSelectDelayMs = 1;    // more than this
    static constexpr quint32 kLookupDelayMs = 1000; // more than this

    MainWindowState(const Clock &clock, MainWindowView &view);

    MainWindowHooks hooks;

    // Message in panel 0, bold for five ticks from the first of a run of calls.
    void showStatus(const QString &text);
    // Panel 1: the current patient.
    void showPatient(const QString &text);
    int statusEmphasisTicks() const { return emphasisTicks_; }

    // One tick of the 100 ms timer.
    void onTick();

    // The working list's current row moved. Many moves between two ticks
    // cause one selection, at the first tick after the first of them.
    void noteListScrolled();
    // The quick-search text changed: rebuild once it has rested a second.
    void noteSearchEdited();
    bool selectPending() const { return pendingSelectTick_ != 0; }
    bool lookupPending() const { return pendingLookupTick_ != 0; }
    void clearPending();

    // Runs the creation steps in order. Returns the failure that cut them short.
    Status formCreate();
    // Wheel turned over the window with the page pageIndex shown; true when handled.
    bool onMouseWheel(int pageIndex, bool wheelUp);

    // "Тальвис версия 1.0.0.1", or "Тальвис" when version holds no valid
    // four-part version (each part 0..65535; missing parts count as 0).
    static QString versionCaption(const QString &version);
    void setVersionCaption();

    // Widths of the two status panels for a bar width: two thirds and one
    // third, each rounded to the nearest pixel.
    static std::pair<int, int> statusPanelWidths(int barWidth);

private:
    quint32 elapsedSince(quint32 tick) const;

    const Clock &clock_;
    MainWindowView &view_;
    int emphasisTicks_ = 0;
    quint32 pendingSelectTick_ = 0; // 0 = none
    quint32 pendingLookupTick_ = 0; // 0 = none
};

} // namespace talvis
