/*
 * Checks the first geometry of the main window and that its size, position and splitter are kept
 * from one run to the next. The first test is plain arithmetic on rectangles; the second starts
 * the whole program twice on one settings file; the third uses a bare window to show that closing
 * alone writes the values.
 */
#include "shell/ui/WindowPlacement.h"
#include "shell/ui/MainWindow.h"
#include "support/AppHarness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;

TEST(WindowPlacement, FirstSizeIsAtLeastTheDesignAndAtMostNinetyPercentOfTheScreen)
{
    // The size is the larger of design and wish, cut to 90 % of the screen and centred, with
    // fractions dropped. For the cut case 1280 gives 1152 and 1024 gives 921, leaving (1280 -
    // 1152) / 2 = 64 and (1024 - 921) / 2 = 51. On the second screen x is 1280 + (1920 - 781) / 2
    // = 1849.
    const QSize design(781, 506);
    const struct {
        const char *name;
        QSize wanted;
        QRect screen;
        QRect expected;
    } cases[] = {
        {"small wish on a large screen", {600, 400}, {0, 0, 1280, 1024}, {249, 259, 781, 506}},
        {"the layout's wish when larger", {900, 600}, {0, 0, 1280, 1024}, {190, 212, 900, 600}},
        {"a wish past 90 % is cut", {2000, 2000}, {0, 0, 1280, 1024}, {64, 51, 1152, 921}},
        {"a second screen's offset", {600, 400}, {1280, 0, 1920, 1080}, {1849, 287, 781, 506}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowPlacement::initialGeometry(design, c.wanted, c.screen), c.expected) << c.name;
}

TEST(WindowPlacement, SizePositionAndSplitterComeBackInTheNextRun)
{
    QTemporaryDir home;
    // The file lies in a folder owned by the test, since each harness removes its own temporary
    // folder when it ends.
    const QString file = QDir(home.path()).filePath(QStringLiteral("config/ORNE/Talvis.ini"));
    AppHarness::Options options;
    options.userSettingsFile = file;
    QList<int> sizes;
    QRect geometry;
    {
        AppHarness first(options);
        ASSERT_TRUE(first.started());
        MainWindow &w = first.window();
        w.show();
        w.resize(w.width() + 37, w.height() + 21);
        w.move(13, 17);
        // The two parts add up to the splitter's width less its handle, so the splitter has no
        // need to scale them.
        w.splMain->setSizes({w.splMain->width() - 400, 400 - w.splMain->handleWidth()});
        QApplication::processEvents();
        // The sizes are read back after the events are handled, because the splitter may adjust
        // them to the minimum sizes of its parts.
        sizes = w.splMain->sizes();
        geometry = w.geometry();
        w.findChild<WindowPlacement *>()->save();
    }
    ASSERT_TRUE(QFile::exists(file)) << "kept in the user's settings file given";
    AppHarness second(options);
    ASSERT_TRUE(second.started());
    MainWindow &w = second.window();
    w.show();
    QApplication::processEvents();
    // The offscreen platform's frame rounding moves a restored window by a
    // pixel; anything more is not the kept place.
    const QRect back = w.geometry();
    for (const auto &[got, want] : {std::pair{back.x(), geometry.x()},
                                    {back.y(), geometry.y()},
                                    {back.width(), geometry.width()},
                                    {back.height(), geometry.height()}})
        EXPECT_LE(std::abs(got - want), 1)
            << back.x() << "," << back.y() << " " << back.width() << "x" << back.height();
    // Guards against a false pass: a window opened at its design size would mean nothing was
    // restored.
    EXPECT_NE(back.size(), QSize(MainWindow::kDesignWidth, MainWindow::kDesignHeight));
    EXPECT_EQ(w.splMain->sizes(), sizes);
    // Nothing of it lands in the data folder's settings file.
    QFile ini(QDir(second.dataFolder()).filePath(QStringLiteral("caliper.ini")));
    // The file need not exist, and then there is nothing to look through.
    if (ini.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(ini.readAll().contains("geometry"));
    }
}

TEST(WindowPlacement, ClosingTheWindowSavesIt)
{
    QTemporaryDir home;
    const QString file = QDir(home.path()).filePath(QStringLiteral("Talvis.ini"));
    QMainWindow window;
    auto *splitter = new QSplitter(&window);
    splitter->addWidget(new QWidget);
    splitter->addWidget(new QWidget);
    window.setCentralWidget(splitter);
    WindowPlacement placement(window, *splitter, file);
    window.show();
    window.resize(640, 480);
    // save() is not called here, so the values read below must come from closing the window.
    window.close();
    const QSettings saved(file, QSettings::IniFormat);
    EXPECT_FALSE(saved.value(QStringLiteral("MainWindow/geometry")).toByteArray().isEmpty());
    EXPECT_FALSE(saved.value(QStringLiteral("MainWindow/splitter")).toByteArray().isEmpty());
}
