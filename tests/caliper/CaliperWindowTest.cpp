/*
 * Runs the program's own main window in AppHarness with the panel that its assembly creates, and
 * feeds the selector through the ExtraPorts setting. A hook writes the settings file after the
 * assembly, in time for the start to read it. The port list is filled only later, once the event
 * loop has drawn the window, and a saved port is opened then. Tests therefore wait for
 * portsListed() before they choose a port or expect one to be open.
 */
#include "caliper/ExtraPorts.h"
#include "caliper/PtyPair.h"
#include "caliper/ui/CaliperPanel.h"
#include "platform/Cp1251.h"
#include "shell/StartupConfig.h"
#include "support/AppHarness.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace talvis {
namespace {

// The program's main window with the caliper row as the program installs it,
// its selector fed from the injected system settings' extra ports.
struct CaliperWindow {
    // Calls options() while app does not exist yet, so that method may use its arguments and panel
    // but not app.
    explicit CaliperWindow(const QStringList &extraPorts, const QString &settingsText = QString())
        : app(options(extraPorts, settingsText))
    {
    }

    test::AppHarness::Options options(const QStringList &extraPorts, const QString &settingsText)
    {
        test::AppHarness::Options o;
        o.show = true;
        o.systemSettings = {QStringLiteral("ExtraPorts=") + extraPorts.join(u';')};
        // The hook keeps this object's address, so the object must not be moved or copied while
        // the hook can still run.
        o.afterAssembly = [this, settingsText](MainWindow &window, AppContext &context) {
            // Null, the default, means no settings file at all; an empty but not null text would
            // write an empty one.
            if (!settingsText.isNull()) {
                QFile file(context.paths.inWorkingDir(context.paths.settingsFileName));
                if (file.open(QIODevice::WriteOnly))
                    file.write(cp1251::encode(settingsText));
            }
            // The assembly's own panel: its extra ports come from the
            // harness's system settings, never from the machine's.
            panel = window.findChild<CaliperPanel *>();
        };
        return o;
    }

    // The machine's ports are read once the window is drawn.
    bool portsListed() const
    {
        // Runs the event loop, without which the list would not be filled. After five seconds with
        // an empty selector it gives false.
        return QTest::qWaitFor([this] { return app.window().cbCl->count() > 0; }, 5000);
    }

    // Declared before app, so its nullptr is in place before anything in app can run the hook that
    // fills it in. In the other order the initialiser could wipe out the pointer found.
    CaliperPanel *panel = nullptr;
    test::AppHarness app;
};

TEST(CaliperWindow, PortsAreReadOnceTheWindowIsDrawnAndTheSavedPortThenOpens)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.started());
    const QString missing = QStringLiteral("ttyNOSUCH");
    CaliperWindow w({pty.portPath()}, QStringLiteral("[Общие настройки]\r\nНаименование учреждения = Школа\r\n"
                                                     "[Порты устройств]\r\n#Калипер = ")
                                          + missing + QStringLiteral("\r\nКалипер = ") + pty.portPath()
                                          + QStringLiteral("\r\n"));
    ASSERT_TRUE(w.app.started());
    MainWindow &window = w.app.window();

    // The start restored the rest of the settings; the port waits for the list.
    EXPECT_EQ(window.NameOffice->text(), QStringLiteral("Школа"));
    // True only until the event loop runs on, so these checks have to stand before the wait.
    EXPECT_EQ(window.cbCl->count(), 0);
    EXPECT_FALSE(w.panel->link().isOpen());
    EXPECT_TRUE(w.app.prompts.texts().isEmpty());

    ASSERT_TRUE(w.portsListed());
    // Asks only that the port is among the names, since the machine may have ports of its own.
    EXPECT_TRUE(w.panel->portNames().contains(pty.portPath()));
    EXPECT_EQ(window.cbCl->currentText(), pty.portPath());
    EXPECT_TRUE(w.panel->link().isOpen()) << w.app.prompts.texts().join(u'\n').toStdString();
    EXPECT_TRUE(window.ledFDKCl->isChecked());
    // The saved port the machine lacks is named, once.
    EXPECT_EQ(w.app.prompts.texts(), QStringList{SettingsFile::missingPortMessage(missing)});
    // A user's change of the name before the list came stays.
    window.NameOffice->setText(QStringLiteral("Лицей"));
    // Listing again must not apply the settings file a second time: the typed name stays and the
    // missing port is not reported again.
    w.panel->listPorts();
    EXPECT_EQ(window.NameOffice->text(), QStringLiteral("Лицей"));
    EXPECT_EQ(w.app.prompts.texts().size(), 1);
}

TEST(CaliperWindow, SavedPortThatWillNotOpenDoesNotEndTheStart)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.started());
    QSerialPort holder(pty.portPath());
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    // Nothing exists under this name, yet it is listed: extra ports are taken as given, without a
    // look at the device.
    const QString missing = pty.portPath() + QStringLiteral("-gone");

    CaliperWindow w({pty.portPath(), missing},
                    QStringLiteral("[Порты устройств]\r\nКалипер = ") + pty.portPath()
                        + QStringLiteral("\r\n[Общие настройки]\r\nНаименование учреждения = После порта\r\n"));
    ASSERT_TRUE(w.app.started());
    ASSERT_NE(w.panel, nullptr);
    MainWindow &window = w.app.window();
    ASSERT_TRUE(w.portsListed());

    // The extra ports stand at the end in their given order, so the last two names are compared
    // whatever the machine adds before them. The parentheses keep the macro from splitting the
    // list at its comma.
    EXPECT_EQ(w.panel->portNames().mid(w.panel->portNames().size() - 2), (QStringList{pty.portPath(), missing}));
    EXPECT_EQ(window.cbCl->currentText(), pty.portPath());
    EXPECT_FALSE(w.panel->link().isOpen());
    // The lines after the port were read and the later creation steps ran.
    EXPECT_EQ(window.NameOffice->text(), QStringLiteral("После порта"));
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("версия"))) << window.windowTitle().toStdString();
    const QStringList texts = w.app.prompts.texts();
    // One message, for the port that is held. The other name is only listed and not saved, so
    // nothing tries to open it.
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(pty.portPath()));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("порт занят")));
}

TEST(CaliperWindow, IndicatorDisplayAndSaveOnTheMainWindow)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.started());
    CaliperWindow w({pty.portPath()});
    ASSERT_TRUE(w.app.started());
    MainWindow &window = w.app.window();
    ASSERT_TRUE(w.portsListed());
    EXPECT_EQ(window.lbClRaw->text(), QStringLiteral("-- -- -- --"));
    // Without a settings file no port is chosen, even though the list has entries.
    EXPECT_EQ(window.cbCl->currentIndex(), -1);

    window.cbCl->setCurrentIndex(window.cbCl->findText(pty.portPath()));
    window.ledFDKCl->click();
    ASSERT_TRUE(w.panel->link().isOpen()) << w.app.prompts.texts().join(u'\n').toStdString();
    EXPECT_TRUE(window.ledFDKCl->isChecked());

    ASSERT_TRUE(pty.send(QByteArray::fromHex("55AA002A00")));
    ASSERT_TRUE(test::waitUntil([&] { return window.lbClRaw->text() == QStringLiteral("55 AA 00 2A 00 "); }));
    // 0x2A in the fourth byte is 42.
    EXPECT_EQ(w.panel->state().lastFoldValue, 42);
    EXPECT_EQ(w.panel->state().foldArrivalTick, w.app.clock.ticks());

    window.NameOffice->setText(QStringLiteral("Школа №5"));
    window.btSaveSettings->click();
    const QString saved = w.app.context().paths.inWorkingDir(w.app.context().paths.settingsFileName);
    // The whole file is compared, with the empty line between the sections, so an extra or missing
    // line fails too. The port is open at this point and therefore has no #.
    EXPECT_EQ(
        cp1251::readLines(saved).value(),
        (QStringList{QStringLiteral("[Общие настройки]"), QStringLiteral("Наименование учреждения = Школа №5"),
                     QString(), QStringLiteral("[Порты устройств]"), QStringLiteral("Калипер = ") + pty.portPath()}));

    window.ledFDKCl->click();
    EXPECT_FALSE(w.panel->link().isOpen());
    EXPECT_FALSE(window.ledFDKCl->isChecked());
    // Opening, receiving, saving and closing all went through without a message to the user.
    EXPECT_TRUE(w.app.prompts.shown.isEmpty());
}

} // namespace
} // namespace talvis
