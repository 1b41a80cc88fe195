#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

#include "caliper/CaliperLink.h"
#include "caliper/CaliperState.h"
#include "platform/Status.h"
#include "shell/settings/SettingsFile.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QWidget;

namespace talvis {

class Clock;
class Prompts;
class MainWindowState;
struct AppPaths;

// The caliper row of the settings page: the port selector `cbCl`, the
// indicator button `ledFDKCl` and the raw byte display `lbClRaw`, found by
// name in the main window. Owns the caliper port, which lives as long as
// the window. Also restores and saves the settings file, which records the
// caliper port together with the institution's name (`NameOffice`).
class CaliperPanel final : public QObject {
    Q_OBJECT
public:
    // portNames: what the selector lists (see caliperPortNames()).
    CaliperPanel(QWidget &window, Clock &clock, Prompts &prompts, const QStringList &portNames);
    // listPorts reads what the selector lists. Reading the machine's ports
    // takes long enough to delay the window, so it runs once the window is
    // first painted, or earlier when something needs the list: the selector
    // shown, or a call below that reads or uses it.
    CaliperPanel(QWidget &window, Clock &clock, Prompts &prompts, std::function<QStringList()> listPorts);

    CaliperLink &link() { return link_; }
    CaliperState &state() { return state_; }
    // The wizard registers here while it exists.
    void setFoldReceiver(FoldReceiver *wizard) { link_.setFoldReceiver(wizard); }

    QStringList portNames();
    // The selector's text: the chosen entry, empty when none is chosen.
    QString selectedPort();
    // Fills the selector now if it was not yet, and applies the caliper port
    // of the settings file read meanwhile.
    void listPorts();

    void ledFDKClClick();
    // The user chose entry index of the selector.
    void cbClChoose(int index);

    // Connects "Сохранить настройки" (`btSaveSettings`) to this file.
    void bindSettingsFile(SettingsFile file);
    // Restores the institution's name and the caliper port. A saved port that
    // does not open is reported and the rest of the start goes on, so this
    // always succeeds. Before the selector is filled the caliper port waits
    // for it (listPorts()); the rest is restored at once.
    Status readSettingsFile();
    void writeSettingsFile();
    void btSaveSettingsClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectPort(const QString &name);
    void showPortState(bool open);
    void restorePort(const SavedSettings &saved);

    QWidget &window_;
    Prompts &prompts_;
    CaliperState state_;
    CaliperLink link_;
    QPointer<QComboBox> cbCl_;
    QPointer<QAbstractButton> ledFDKCl_;
    QPointer<QLabel> lbClRaw_;
    std::optional<SettingsFile> settings_;
    // Set until the selector is filled.
    std::function<QStringList()> listPorts_;
    // The settings file was read before the selector was filled.
    bool portSettingPending_ = false;
};

// Puts the caliper row to work on the main window: the selector lists the
// machine's ports and extraPorts (read once the window is up), the settings file named by the start-up
// values is bound to "Сохранить настройки", and reading it becomes the
// window's first creation step. The panel is a child of the window.
// Without a window state (a window tested alone) there is no creation step.
CaliperPanel *installCaliperPanel(QWidget &window, Clock &clock, Prompts &prompts, const AppPaths &paths,
                                  MainWindowState *state, const QStringList &extraPorts);

} // namespace talvis
