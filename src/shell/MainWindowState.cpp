/*
 * Runs the main window's delayed actions without a timer of its own: events record a clock tick,
 * and onTick() calls the matching hook once the delay has passed. The status emphasis instead
 * counts calls of onTick(). A pending tick of 0 means that nothing waits, and it is cleared before
 * its hook runs, so a hook may schedule a new wait. Hooks are optional and are tested before each
 * call.
 */
#include "shell/MainWindowState.h"

#include "Version.h"

#include <QStringList>
#include <QtMath>

namespace talvis {

MainWindowState::MainWindowState(const Clock &clock, MainWindowView &view) : clock_(clock), view_(view) {}

void MainWindowState::showStatus(const QString &text)
{
    // A running emphasis is not prolonged.
    if (emphasisTicks_ == 0) {
        emphasisTicks_ = kEmphasisTicks;
        view_.setStatusBold(true);
    }
    view_.setStatusText(0, text);
    view_.repaintStatus();
}

void MainWindowState::showPatient(const QString &text) { view_.setStatusText(1, text); }

void MainWindowState::onTick()
{
    if (emphasisTicks_ > 0) {
        --emphasisTicks_;
        if (emphasisTicks_ == 0) {
            view_.setStatusBold(false);
            view_.repaintStatus();
        }
    }
    if (pendingSelectTick_ != 0 && elapsedSince(pendingSelectTick_) > kSelectDelayMs) {
        pendingSelectTick_ = 0;
        if (hooks.selectCurrentPatient)
            hooks.selectCurrentPatient();
    }
    if (pendingLookupTick_ != 0 && elapsedSince(pendingLookupTick_) > kLookupDelayMs) {
        pendingLookupTick_ = 0;
        if (hooks.lookupTimed)
            hooks.lookupTimed();
    }
}

void MainWindowState::noteListScrolled()
{
    // A wait that has run for 1 ms or more keeps its start, so steady scrolling cannot put the
    // selection off. noteSearchEdited() does the opposite: each edit restarts the lookup delay.
    if (pendingSelectTick_ == 0 || elapsedSince(pendingSelectTick_) < 1)
        pendingSelectTick_ = clock_.ticks();
}

void MainWindowState::noteSearchEdited() { pendingLookupTick_ = clock_.ticks(); }

void MainWindowState::clearPending()
{
    pendingSelectTick_ = 0;
    pendingLookupTick_ = 0;
}

Status MainWindowState::formCreate()
{
    if (hooks.readSettingsFile) {
        Status read = hooks.readSettingsFile();
        // A failed read ends start-up here, with the interface hook not called and the caption not
        // set.
        if (!read)
            return read;
    }
    clearPending();
    if (hooks.changeViewInterface)
        hooks.changeViewInterface();
    setVersionCaption();
    return Status::success();
}

bool MainWindowState::onMouseWheel(int pageIndex, bool wheelUp)
{
    // On the settings page the wheel stays with the controls.
    if (pageIndex != 1 || !hooks.mouseWheel)
        return false;
    return hooks.mouseWheel(wheelUp);
}

// Pads a short version to four numbers: "1.2" ends the caption with 1.2.0.0. An empty text, a
// fifth part, a part that is no number or one above 65535 gives the bare program name.
QString MainWindowState::versionCaption(const QString &version)
{
    const QString plain = QStringLiteral("Тальвис");
    const QStringList parts = version.trimmed().split(u'.');
    if (version.trimmed().isEmpty() || parts.size() > 4)
        return plain;
    QStringList numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return plain;
        numbers << QString::number(value);
    }
    while (numbers.size() < 4)
        numbers << QStringLiteral("0");
    return plain + QStringLiteral(" версия ") + numbers.join(u'.');
}

void MainWindowState::setVersionCaption() { view_.setCaption(versionCaption(QStringLiteral(TALVIS_VERSION_STRING))); }

std::pair<int, int> MainWindowState::statusPanelWidths(int barWidth)
{
    // Thirds of a whole number never end in a half, so rounding each width separately still adds
    // up to the bar: 100 gives 67 and 33, 200 gives 133 and 67.
    return {qRound(barWidth * 2.0 / 3.0), qRound(barWidth / 3.0)};
}

// Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it gives
// 32.
quint32 MainWindowState::elapsedSince(quint32 tick) const { return clock_.ticks() - tick; }

} // namespace talvis
