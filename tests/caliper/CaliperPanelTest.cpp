/*
 * Works a CaliperPanel through a small settings page, as a user would with clicks and keys. The
 * selector gives the port name, the indicator button opens or closes the link, and a frame sent on
 * the pty ends in the raw label and at the fold receiver, while messages are collected in
 * ScriptedPrompts. Clicks are checked at once; frames and the loss of a device come through the
 * event loop and are waited for. The settings tests add a caliper.ini in a temporary directory,
 * which the panel reads and its save button writes.
 */
#include "caliper/ui/CaliperPanel.h"

#include "caliper/FakeFoldReceiver.h"
#include "caliper/PtyPair.h"
#include "platform/Cp1251.h"
#include "support/FakeClock.h"
#include "support/ScriptedPrompts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace talvis {
namespace {

// Both sides go through a pixmap, so semi-transparent edges round alike.
QImage picture(const QString &resource)
{
    // Both images are brought to one format, so that QImage compares the pictures and not the way
    // they are stored.
    return QPixmap(resource).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The settings page's controls as the main window names them.
struct SettingsPage {
    // Has to stay the first member: the widgets below take it as their parent in their
    // initialisers, and it deletes them in the end.
    QWidget window;
    QLineEdit *NameOffice = new QLineEdit(&window);
    QComboBox *cbCl = new QComboBox(&window);
    QToolButton *ledFDKCl = new QToolButton(&window);
    QLabel *lbClRaw = new QLabel(QStringLiteral("-- -- -- --"), &window);
    QPushButton *btSaveSettings = new QPushButton(QStringLiteral("Сохранить настройки"), &window);
    QWidget *wbrep = new QWidget(&window);

    SettingsPage()
    {
        // The panel is handed only the window, not the widgets, so the controls carry the object
        // names by which they can be found.
        NameOffice->setObjectName(QStringLiteral("NameOffice"));
        cbCl->setObjectName(QStringLiteral("cbCl"));
        ledFDKCl->setObjectName(QStringLiteral("ledFDKCl"));
        // On a button that is not checkable isChecked() stays false, and the tests could not see
        // it follow the port.
        ledFDKCl->setCheckable(true);
        lbClRaw->setObjectName(QStringLiteral("lbClRaw"));
        btSaveSettings->setObjectName(QStringLiteral("btSaveSettings"));
        wbrep->setObjectName(QStringLiteral("wbrep"));
        // Left out of the layout, so no layout changes its width and the save test can tell when
        // the panel does.
        wbrep->resize(300, 200);
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *w :
             {static_cast<QWidget *>(NameOffice), static_cast<QWidget *>(cbCl), static_cast<QWidget *>(ledFDKCl),
              static_cast<QWidget *>(lbClRaw), static_cast<QWidget *>(btSaveSettings)})
            layout->addWidget(w);
        // A widget has the keyboard focus only while it is visible, and one test works the
        // selector by keys.
        window.show();
    }

    // Judges by the pixels of the icon, because a QIcon does not tell which picture it was made
    // from. Equality of images includes their size, so a picture that is not 16 by 16 would match
    // neither state.
    bool indicatorShows(bool open) const
    {
        const QImage shown =
            ledFDKCl->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return shown
               == picture(open ? QStringLiteral(":/caliper/led-open.png") : QStringLiteral(":/caliper/led-closed.png"));
    }
};

// Builds a panel over two live lines and one path with nothing behind it.
class CaliperPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.started());
        ASSERT_TRUE(other.started());
        // The order counts: the selector keeps it, and a test steps down from the first line to
        // the second and then to the missing one.
        ports = {pty.portPath(), other.portPath(), missingPort};
        panel = std::make_unique<CaliperPanel>(page.window, clock, prompts, ports);
        panel->setFoldReceiver(&wizard);
    }

    // A name that is not listed gives index -1, which leaves the selector with no entry chosen.
    void choose(const QString &port) { page.cbCl->setCurrentIndex(page.cbCl->findText(port)); }

    test::PtyPair pty;
    test::PtyPair other;
    QTemporaryDir dir;
    // Comes after dir, whose path it is made from. No file of this name is created, so opening it
    // must fail.
    QString missingPort = dir.filePath(QStringLiteral("no-such-tty"));
    QStringList ports;
    test::FakeClock clock;
    test::ScriptedPrompts prompts;
    test::FakeFoldReceiver wizard;
    SettingsPage page;
    // Made in SetUp(), once the port names are known. As the last member it goes first, while the
    // page, clock, prompts and receiver it was given still exist.
    std::unique_ptr<CaliperPanel> panel;
};

TEST_F(CaliperPanelTest, StartsClosedWithNoEntryForTheDesignName)
{
    EXPECT_EQ(panel->portNames(), ports);
    // The link starts under a name that is not among the three ports, so nothing can be selected
    // for it.
    EXPECT_EQ(page.cbCl->currentIndex(), -1);
    EXPECT_EQ(panel->selectedPort(), QString());
    EXPECT_EQ(panel->link().portName(), QStringLiteral("COM6"));
    EXPECT_TRUE(page.indicatorShows(false));
    // A missing resource gives a null picture, and two null pictures are equal. The indicator
    // checks mean something only if both pictures exist and differ.
    EXPECT_FALSE(picture(QStringLiteral(":/caliper/led-open.png")).isNull());
    EXPECT_NE(picture(QStringLiteral(":/caliper/led-open.png")), picture(QStringLiteral(":/caliper/led-closed.png")));
}

TEST_F(CaliperPanelTest, IndicatorOpensAndClosesThePort)
{
    choose(pty.portPath());
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    ASSERT_TRUE(panel->link().isOpen()) << prompts.texts().join(u'\n').toStdString();
    EXPECT_EQ(panel->link().portName(), pty.portPath());
    EXPECT_TRUE(page.indicatorShows(true));
    EXPECT_TRUE(page.ledFDKCl->isChecked());

    ASSERT_TRUE(pty.send(QByteArray::fromHex("55AA001E00")));
    ASSERT_TRUE(test::waitUntil([&] { return page.lbClRaw->text() == QStringLiteral("55 AA 00 1E 00 "); }));
    // The label and the delivery come from the same chunk, so the one wait above serves both.
    ASSERT_EQ(wizard.delivered.size(), 1);
    EXPECT_EQ(wizard.delivered[0].second, QStringLiteral("30"));

    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    EXPECT_FALSE(panel->link().isOpen());
    EXPECT_TRUE(page.indicatorShows(false));
    EXPECT_FALSE(page.ledFDKCl->isChecked());

    // Opened again under whatever the selector shows now.
    choose(other.portPath());
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    EXPECT_TRUE(panel->link().isOpen());
    EXPECT_EQ(panel->link().portName(), other.portPath());
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(CaliperPanelTest, IndicatorFollowsThePortWhoeverChangesIt)
{
    // The link is worked directly, past the button: the indicator has to follow the port's state,
    // not the clicks.
    ASSERT_TRUE(panel->link().setPortName(pty.portPath()).ok());
    ASSERT_TRUE(panel->link().open().ok());
    EXPECT_TRUE(page.indicatorShows(true));
    panel->link().close();
    EXPECT_TRUE(page.indicatorShows(false));
}

TEST_F(CaliperPanelTest, ChoosingAPortReopensAnOpenPortUnderTheNewName)
{
    choose(pty.portPath());
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    ASSERT_TRUE(panel->link().isOpen());

    page.cbCl->setFocus();
    // A key press is a choice by the user, for which QComboBox sends activated();
    // setCurrentIndex(), as in choose(), does not send it.
    QTest::keyClick(page.cbCl, Qt::Key_Down);
    ASSERT_EQ(panel->selectedPort(), other.portPath());
    EXPECT_EQ(panel->link().portName(), other.portPath());
    // Still open without another click: the choice alone moved the open port to the other line.
    EXPECT_TRUE(panel->link().isOpen());

    ASSERT_TRUE(other.send(QByteArray::fromHex("55AA001400")));
    ASSERT_TRUE(test::waitUntil([&] { return page.lbClRaw->text() == QStringLiteral("55 AA 00 14 00 "); }));

    // A port that is not there: the port ends closed and the user learns why.
    QTest::keyClick(page.cbCl, Qt::Key_Down);
    ASSERT_EQ(panel->selectedPort(), missingPort);
    EXPECT_FALSE(panel->link().isOpen());
    EXPECT_TRUE(page.indicatorShows(false));
    // The old port is closed by the change as well, but only the failure to open the new one is
    // told.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].text.contains(missingPort));
}

TEST_F(CaliperPanelTest, UnknownPortShowsTheSystemsReason)
{
    choose(missingPort);
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    EXPECT_FALSE(panel->link().isOpen());
    EXPECT_TRUE(page.indicatorShows(false));
    // The click itself has already checked the button, so after a failed attempt the panel must
    // take the check back.
    EXPECT_FALSE(page.ledFDKCl->isChecked());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Error);
    EXPECT_TRUE(prompts.shown[0].text.contains(missingPort));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("нет такого порта")));
}

TEST_F(CaliperPanelTest, NoEntryChosenStillTriesAndReports)
{
    // With no entry chosen selectedPort() is empty, yet the click counts as an attempt and must
    // end in one error, not in silence.
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    EXPECT_FALSE(panel->link().isOpen());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Error);
}

TEST_F(CaliperPanelTest, KillingTheDeviceClosesThePortWithOneMessage)
{
    choose(pty.portPath());
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    ASSERT_TRUE(panel->link().isOpen());

    pty.kill();
    ASSERT_TRUE(test::waitUntil([&] { return !panel->link().isOpen(); }));
    EXPECT_TRUE(page.indicatorShows(false));
    EXPECT_FALSE(page.ledFDKCl->isChecked());
    // A repeating error of the dead line would arrive through the event loop.
    // The user connects the other line, and a frame sent there after the loss
    // shows: by then the loop has run past anything the dead line still had
    // to say.
    choose(other.portPath());
    // Depends on the loss having unchecked the button: this click then opens the port instead of
    // closing it.
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    ASSERT_TRUE(panel->link().isOpen());
    ASSERT_TRUE(other.send(QByteArray::fromHex("55AA002100")));
    ASSERT_TRUE(test::waitUntil([&] { return page.lbClRaw->text().contains(QStringLiteral("00 21 00")); }))
        << page.lbClRaw->text().toStdString();

    // Counted after the second line has worked, so a repeated message about the first would show.
    // The text names the lost port, not the one chosen since.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Error);
    EXPECT_TRUE(prompts.shown[0].text.contains(pty.portPath()));
    EXPECT_TRUE(page.indicatorShows(true));
}

// ---- settings file through the settings page ------------------------------

class CaliperSettingsTest : public CaliperPanelTest {
protected:
    void SetUp() override
    {
        // Must come first, because it creates the panel that is bound below.
        CaliperPanelTest::SetUp();
        // Neither file exists yet. Binding alone reads nothing, so a test can still write its
        // settings before it calls readSettingsFile().
        panel->bindSettingsFile(SettingsFile(settingsPath, dir.filePath(QStringLiteral("Postavka.ini"))));
    }

    // Encodes the text as Windows-1251, the encoding in which these tests also read the file back.
    // Without the Text flag the line ends go out exactly as given. A failed assertion leaves only
    // this helper, not the test that called it.
    void writeSettings(const QString &text)
    {
        QFile file(settingsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cp1251::encode(text));
    }

    // May use dir, since the members of the base class are built before this one.
    QString settingsPath = dir.filePath(QStringLiteral("caliper.ini"));
};

TEST_F(CaliperSettingsTest, SavedOpenPortIsOpenedAtStart)
{
    // A port line without a leading # stands for a port that was open, so reading the file selects
    // it and opens it too.
    writeSettings(QStringLiteral("[Общие настройки]\r\nНаименование учреждения = Школа №5\r\n\r\n"
                                 "[Порты устройств]\r\nКалипер = ")
                  + pty.portPath() + QStringLiteral("\r\n"));
    EXPECT_TRUE(panel->readSettingsFile().ok());
    EXPECT_EQ(page.NameOffice->text(), QStringLiteral("Школа №5"));
    EXPECT_EQ(panel->selectedPort(), pty.portPath());
    EXPECT_TRUE(panel->link().isOpen());
    EXPECT_TRUE(page.indicatorShows(true));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(CaliperSettingsTest, PortThatWillNotOpenDoesNotStopTheStart)
{
    // Holds the port for the whole test, so the panel finds the device but cannot open it.
    QSerialPort holder(pty.portPath());
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    writeSettings(
        QStringLiteral("[Порты устройств]\r\nКалипер = ") + pty.portPath()
        + QStringLiteral("\r\n#Калипер = ttyNOSUCH\r\n[Общие настройки]\r\nНаименование учреждения = После порта\r\n"));

    EXPECT_TRUE(panel->readSettingsFile().ok());
    // The lines after the port are still read.
    EXPECT_EQ(page.NameOffice->text(), QStringLiteral("После порта"));
    EXPECT_FALSE(panel->link().isOpen());
    // The later line with the unlisted port does not displace the selection, and neither does the
    // failure to open.
    EXPECT_EQ(panel->selectedPort(), pty.portPath());
    // The unlisted port is reported first although its line stands below the other: opening comes
    // after the lines have been read. That notice has no icon and no owner, while the failed
    // opening is shown as an error.
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[0].text, SettingsFile::missingPortMessage(QStringLiteral("ttyNOSUCH")));
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::None);
    EXPECT_FALSE(prompts.shown[0].hadOwner);
    EXPECT_EQ(prompts.shown[1].icon, Prompts::Icon::Error);
    EXPECT_TRUE(prompts.shown[1].text.contains(QStringLiteral("порт занят")));
}

TEST_F(CaliperSettingsTest, SaveButtonWritesThePortsStateAndNarrowsTheReportSurface)
{
    page.NameOffice->setText(QStringLiteral("Лицей"));
    choose(pty.portPath());
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    ASSERT_TRUE(panel->link().isOpen());

    QTest::mouseClick(page.btSaveSettings, Qt::LeftButton);
    EXPECT_EQ(page.wbrep->width(), 1);
    // An open port is written without the #, and its line ends the file.
    EXPECT_EQ(cp1251::readLines(settingsPath).value().last(), QStringLiteral("Калипер = ") + pty.portPath());

    // The same port, now closed, must be saved behind a #, so the name is kept without being
    // opened at the next start.
    QTest::mouseClick(page.ledFDKCl, Qt::LeftButton);
    QTest::mouseClick(page.btSaveSettings, Qt::LeftButton);
    const QStringList lines = cp1251::readLines(settingsPath).value();
    // Index 1 is the line below the first section heading. value() gives an empty string if the
    // file is shorter, so the check fails instead of reading past the end.
    EXPECT_EQ(lines.value(1), QStringLiteral("Наименование учреждения = Лицей"));
    EXPECT_EQ(lines.last(), QStringLiteral("#Калипер = ") + pty.portPath());
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(CaliperSettingsTest, FailedSaveShowsTheErrorBoxOwnedByTheWindow)
{
    // A directory in the file's place cannot be opened for writing by any user, root included;
    // taking away write permission would not stop root.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("caliper.ini")));
    QTest::mouseClick(page.btSaveSettings, Qt::LeftButton);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Сбой при сохранении файла настроек!"));
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Error);
    EXPECT_TRUE(prompts.shown[0].hadOwner);
}

} // namespace
} // namespace talvis
