/*
 * Ties the port selector, indicator button and raw byte label of the main window to the caliper
 * link, and carries their settings to and from the settings file. The port list is read late and
 * once: whichever comes first of the first paint, the selector being shown or a call needing the
 * list runs listPorts, which empties the stored function. If the settings were read before that,
 * only the port part is put off, and listPorts reads the file again to apply it. Failures to open,
 * rename or save are shown to the user as prompts.
 */
#include "caliper/ui/CaliperPanel.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FirstPaint.h"
#include "shell/ui/MainWindowNames.h"

#include "caliper/ExtraPorts.h"
#include "platform/Prompts.h"
#include "shell/AppPaths.h"
#include "shell/MainWindowState.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QWidget>

#include <utility>

// Resources of a static library are registered by hand, outside any namespace.
static void initCaliperResources() { Q_INIT_RESOURCE(caliper); }

namespace talvis {

namespace {

// The pictures are PNG, which Qt reads itself. Read as named, not probed: a
// reader told to find the format out loads every image format plugin first
// (and their libraries), at the start, for the window's first indicator.
QIcon indicatorIcon(bool open)
{
    QImageReader reader(open ? QStringLiteral(":/caliper/led-open.png") : QStringLiteral(":/caliper/led-closed.png"),
                        QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    // A picture that cannot be read yields a null image and so an empty icon, not an error.
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

// The fixed list costs nothing to read, so the selector is filled before the constructor returns;
// the call left waiting for the first paint then finds nothing to do.
CaliperPanel::CaliperPanel(QWidget &window, Clock &clock, Prompts &prompts, const QStringList &portNames)
    : CaliperPanel(window, clock, prompts, [portNames] { return portNames; })
{
    listPorts();
}

// link_ is built on state_, which is declared before it in the class and so is constructed earlier
// and destroyed later.
CaliperPanel::CaliperPanel(QWidget &window, Clock &clock, Prompts &prompts, std::function<QStringList()> listPorts)
    : QObject(&window), window_(window), prompts_(prompts), link_(clock, state_), listPorts_(std::move(listPorts))
{
    // Must precede showPortState below, which loads the indicator pictures from these resources.
    initCaliperResources();
    cbCl_ = &requireControl<QComboBox>(window, MainWindowNames::cbCl);
    ledFDKCl_ = &requireControl<QAbstractButton>(window, MainWindowNames::ledFDKCl);
    lbClRaw_ = &requireControl<QLabel>(window, MainWindowNames::lbClRaw);

    if (cbCl_) {
        cbCl_->clear();
        // Whoever sees the selector sees the ports.
        cbCl_->installEventFilter(this);
        // activated comes only from a user's choice, so filling the selector or calling selectPort
        // does not rename the port.
        connect(cbCl_, &QComboBox::activated, this, &CaliperPanel::cbClChoose);
    }
    afterFirstPaint(window, [panel = QPointer<CaliperPanel>(this)] {
        if (panel)
            panel->listPorts();
    });
    if (ledFDKCl_) {
        ledFDKCl_->setIconSize(QSize(16, 16));
        connect(ledFDKCl_, &QAbstractButton::clicked, this, &CaliperPanel::ledFDKClClick);
    }
    if (lbClRaw_) {
        lbClRaw_->setText(link_.rawText());
        connect(&link_, &CaliperLink::rawTextChanged, lbClRaw_, &QLabel::setText);
    }
    showPortState(link_.isOpen());
    connect(&link_, &CaliperLink::connectedChanged, this, &CaliperPanel::showPortState);
    connect(&link_, &CaliperLink::portLost, this,
            [this](const QString &message) { prompts_.error(&window_, message); });
}

void CaliperPanel::listPorts()
{
    if (!listPorts_)
        return;
    // The member is emptied before the function runs, so a nested or later call returns at the
    // check above and the ports are read once.
    const QStringList names = std::exchange(listPorts_, nullptr)();
    if (cbCl_) {
        cbCl_->removeEventFilter(this);
        cbCl_->addItems(names);
        // Adding items to an empty selector makes the first one current. This replaces it with the
        // link's port, or with no choice if that port is not listed.
        selectPort(link_.portName());
    }
    // The flag is cleared before the work, so the saved port is applied at most once for each
    // early read.
    if (std::exchange(portSettingPending_, false) && settings_) {
        // Read again for the port alone: the other values may have been
        // changed by the user since, and an unreadable file was reported.
        const SavedSettings saved = settings_->read(portNames());
        if (saved.error.isEmpty())
            restorePort(saved);
    }
}

bool CaliperPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cbCl_ && event->type() == QEvent::Show)
        listPorts();
    // The Show event is passed on, so the selector still appears as usual, by now filled.
    return QObject::eventFilter(watched, event);
}

QStringList CaliperPanel::portNames()
{
    listPorts();
    QStringList names;
    if (cbCl_)
        for (int i = 0; i < cbCl_->count(); ++i)
            names.append(cbCl_->itemText(i));
    return names;
}

QString CaliperPanel::selectedPort()
{
    listPorts();
    return cbCl_ ? cbCl_->currentText() : QString();
}

void CaliperPanel::selectPort(const QString &name)
{
    // The match ignores case, so "com3" finds "COM3". With no match findText gives -1, which
    // clears the choice.
    if (cbCl_)
        cbCl_->setCurrentIndex(cbCl_->findText(name, Qt::MatchFixedString));
}

void CaliperPanel::showPortState(bool open)
{
    if (!ledFDKCl_)
        return;
    ledFDKCl_->setIcon(indicatorIcon(open));
    // A checkable button flips itself on a click; the port decides.
    if (ledFDKCl_->isCheckable())
        ledFDKCl_->setChecked(open);
}

void CaliperPanel::ledFDKClClick()
{
    // The click toggles the port. Either way the link takes the selector's current name, after
    // closing or before opening.
    if (link_.isOpen()) {
        link_.close();
        (void)link_.setPortName(selectedPort());
    } else {
        (void)link_.setPortName(selectedPort());
        const Status opened = link_.open();
        if (!opened)
            prompts_.error(&window_, opened.message());
    }
    // Needed after a failed open too: a checkable button has already flipped itself and is set
    // back here.
    showPortState(link_.isOpen());
}

void CaliperPanel::cbClChoose(int index)
{
    if (!cbCl_ || index < 0)
        return;
    const Status renamed = link_.setPortName(cbCl_->itemText(index));
    if (!renamed)
        prompts_.error(&window_, renamed.message());
}

void CaliperPanel::bindSettingsFile(SettingsFile file)
{
    const bool first = !settings_.has_value();
    settings_ = std::move(file);
    // The button is connected for the first file only. A later file just replaces settings_, which
    // the handler reads at each click, so one click still saves once.
    if (!first)
        return;
    connect(&requireControl<QAbstractButton>(window_, MainWindowNames::btSaveSettings), &QAbstractButton::clicked, this,
            &CaliperPanel::btSaveSettingsClick);
}

Status CaliperPanel::readSettingsFile()
{
    if (!settings_)
        return Status::success();
    // With no list of ports yet no port is matched and none reported missing.
    const bool listed = !listPorts_;
    // When listed is false portNames() is not called, because it would read the ports at once and
    // delay the start.
    const SavedSettings saved = settings_->read(listed ? portNames() : QStringList());
    if (!saved.error.isEmpty())
        prompts_.error(&window_, saved.error);
    if (saved.nameOffice) {
        requireControl<QLineEdit>(window_, MainWindowNames::NameOffice).setText(*saved.nameOffice);
    }
    // The field is optional in the window; a file without the value sets it to 0.
    if (auto *keep = window_.findChild<QSpinBox *>(QStringLiteral("edKeepBackups")))
        keep->setValue(saved.keepBackups.value_or(0));
    if (listed)
        restorePort(saved);
    else
        portSettingPending_ = saved.error.isEmpty();
    return Status::success();
}

void CaliperPanel::restorePort(const SavedSettings &saved)
{
    for (const QString &message : saved.messages)
        prompts_.notice(nullptr, message);
    if (saved.caliperPort) {
        (void)link_.setPortName(*saved.caliperPort);
        // Selects the name the link now holds rather than the one in the file, so selector and
        // link agree.
        selectPort(link_.portName());
        if (saved.openCaliperPort) {
            // Shown, not passed on: a port that will not open must not stop the start.
            const Status opened = link_.open();
            if (!opened)
                prompts_.error(&window_, opened.message());
        }
    }
}

void CaliperPanel::writeSettingsFile()
{
    if (!settings_)
        return;
    const QString nameOffice = requireControl<QLineEdit>(window_, MainWindowNames::NameOffice).text();
    const auto *keep = window_.findChild<QSpinBox *>(QString::fromLatin1(MainWindowNames::edKeepBackups));
    // selectedPort() fills a selector that is still empty, so an early save does not lose the port
    // merely because the list was unread.
    const Status written = settings_->write(nameOffice, selectedPort(), link_.isOpen(), keep ? keep->value() : 0);
    if (!written)
        prompts_.error(&window_, written.message());
}

void CaliperPanel::btSaveSettingsClick()
{
    // The report surface is kept out of sight while the settings page is in use.
    QWidget &wbrep = requireControl<QWidget>(window_, MainWindowNames::wbrep);
    wbrep.resize(1, wbrep.height());
    writeSettingsFile();
}

CaliperPanel *installCaliperPanel(QWidget &window, Clock &clock, Prompts &prompts, const AppPaths &paths,
                                  MainWindowState *state, const QStringList &extraPorts)
{
    // extraPorts is captured by value because the function normally runs after this one has
    // returned.
    auto *panel = new CaliperPanel(window, clock, prompts, [extraPorts] { return caliperPortNames(extraPorts); });
    panel->bindSettingsFile(SettingsFile::fromAppPaths(paths));
    // The hook holds a plain pointer to the panel, which the window owns, so it must not be called
    // once the window is destroyed. The file is bound first, since readSettingsFile without one
    // succeeds and restores nothing.
    if (state)
        state->hooks.readSettingsFile = [panel] { return panel->readSettingsFile(); };
    return panel;
}

} // namespace talvis

#include "moc_CaliperPanel.cpp"
