/*
 * Clicks the import button of a real main window and counts the rows in the table it leaves on
 * disk, with the pattern file placed only in a temporary shipped folder.
 */
#include "platform/dbf/Table.h"
#include "shell/ui/MainWindow.h"
#include "support/AppHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

using namespace talvis;

namespace {

// Right after installing (or ./run) the user has no pattern of their own: the
// "Импорт" button takes the one shipped with the program.
TEST(ImportButton, UsesTheShippedPatternWhenTheUserHasNone)
{
    const QString source = QStringLiteral(TALVIS_SOURCE_DIR "/assets/Defaults/");
    QTemporaryDir shipped;
    ASSERT_TRUE(QDir().mkpath(shipped.filePath(QStringLiteral("Defaults"))));
    ASSERT_TRUE(QFile::copy(source + "IMPORT.PTN", shipped.filePath(QStringLiteral("Defaults/IMPORT.PTN"))));

    test::AppHarness::Options options;
    options.shippedDirs = {shipped.path()};
    test::AppHarness app(options);
    ASSERT_TRUE(app.started());
    // A pattern already in the user's folder would let the import succeed without the shipped one,
    // and the test would prove nothing.
    ASSERT_FALSE(QFileInfo::exists(QDir(app.folder()).filePath(QStringLiteral("Defaults/IMPORT.PTN"))));

    // Both answers must be ready before click(), which runs the button's handler before it
    // returns.
    app.prompts.answerYes();
    app.prompts.answerFile(source + "example.csv");
    app.window().btImp->click();
    for (const auto &shown : app.prompts.shown)
        EXPECT_NE(shown.icon, Prompts::Icon::Error) << shown.text.toStdString();

    // Reading the file itself checks what was stored, not what the window shows.
    auto people = dbf::Table::openFile(QDir(app.dataFolder()).filePath(QStringLiteral("patients.dbf")));
    ASSERT_TRUE(people.ok()) << people.message().toStdString();
    EXPECT_EQ(people.value()->exactCount(), 4);
}

} // namespace
