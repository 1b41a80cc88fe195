#include "platform/dbf/Table.h"
#include "support/AppHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <gtest/gtest.h>

using talvis::test::AppHarness;

namespace {

// Closing the real main window leaves a dated archive of the data folder
// without index files, and the tables closed.
TEST(ExitWindow, ClosingTheWindowArchivesTheData)
{
    AppHarness app;
    ASSERT_TRUE(app.started());
    talvis::dbf::Table &people = *app.context().tables->dbPeople;
    ASSERT_TRUE(people.append().ok());
    ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), 1).ok());
    ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QStringLiteral("Иванов Иван")).ok());
    ASSERT_TRUE(people.post().ok());
    const QString data = app.dataFolder();
    ASSERT_TRUE(QFileInfo::exists(data + QStringLiteral("/patients.mdx")));

    app.window().close();

    EXPECT_FALSE(people.isOpen());
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/patients.mdx")));
    const QStringList archives =
        QDir(app.folder() + QStringLiteral("/Backup")).entryList({QStringLiteral("*.zip")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << archives.join(' ').toStdString();
    EXPECT_TRUE(archives.first().contains(QRegularExpression(QStringLiteral("^2024-03-05_10-00-\\d\\d\\.zip$"))))
        << archives.first().toStdString();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-l"), app.folder() + QStringLiteral("/Backup/") + archives.first()});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("patients.dbf"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("patients.dbt")));
    EXPECT_FALSE(listing.contains(QStringLiteral(".mdx")));
    // The program held the data folder's lock while it archived; the lock
    // file itself is no data.
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/Talvis.lock")));
    EXPECT_FALSE(listing.contains(QStringLiteral("Talvis.lock"))) << listing.toStdString();
}

// The exit closes the tables before it archives them, and its status text
// lets the window repaint: the grids must not read the closed tables then.
TEST(ExitWindow, GridsLeftToRepaintAtTheCloseReadNoClosedTable)
{
    AppHarness::Options shown;
    shown.show = true;
    AppHarness app(shown);
    ASSERT_TRUE(app.started());
    talvis::dbf::Table &people = *app.context().tables->dbPeople;
    for (int idx = 1; idx <= 3; ++idx) {
        ASSERT_TRUE(people.append().ok());
        ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QStringLiteral("Иванов %1").arg(idx)).ok());
        ASSERT_TRUE(people.post().ok());
    }
    talvis::MainWindow &window = app.window();
    window.btApply->click();
    ASSERT_EQ(window.rdbgr->model()->rowCount(), 3);
    QCoreApplication::processEvents();
    // Both grids wait for a repaint when the window is closed.
    window.rdbgr->viewport()->update();
    window.dbgrd_cal->viewport()->update();

    window.close();

    EXPECT_FALSE(people.isOpen());
    EXPECT_EQ(QDir(app.folder() + QStringLiteral("/Backup")).entryList({QStringLiteral("*.zip")}, QDir::Files).size(),
              1);
}

} // namespace
