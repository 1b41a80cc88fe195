/*
 * Presses the import, export and index repair buttons of a shown main window and checks the result
 * in the table, on disk and in the labels. The fixture opens the settings page before each test,
 * and its helpers click a button or list the stored names. Import and export deal in Windows-1251
 * files below the harness folder, and questions and file dialogs are answered by scripted prompts
 * whose replies have to be queued before the click that needs them.
 */
#include "platform/dbf/Table.h"
#include "support/AppHarness.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;

namespace {

// Creates missing parent folders first, so a path such as Defaults/IMPORT.PTN can be given
// directly. A failed ASSERT leaves only this helper; the calling test runs on and fails later at
// its own checks.
void writeCp1251(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QStringEncoder encode("windows-1251");
    file.write(encode(text));
}

// A file that cannot be opened reads as an empty string, which makes the caller's contains()
// checks fail.
QString readCp1251(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decode("windows-1251");
    return decode(file.readAll());
}

// The import, export and index repair buttons on the settings page of the
// real main window, pressed with the mouse as a person would.
class ServiceCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.started());
        // Widgets on a tab page that is not current are hidden, and press() refuses hidden
        // buttons, so the page is opened first.
        app.window().PgCtl->setCurrentWidget(app.window().tabSettings);
    }

    void press(QPushButton *button)
    {
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Works on the window's own table: it drops the current filter, so that a search made earlier
    // cannot hide people, and it moves the current record. Names come back in the table's reading
    // order with the surrounding spaces removed.
    QStringList storedNames() const
    {
        dbf::Table &people = *app.context().tables->dbPeople;
        EXPECT_TRUE(people.setFilter(QString()).ok());
        QStringList names;
        for (bool more = people.first(); more; more = people.next())
            names << people.text(QStringLiteral("FIO")).trimmed();
        return names;
    }

    static AppHarness::Options shown()
    {
        AppHarness::Options options;
        options.show = true;
        return options;
    }

    // Googletest builds a new fixture for each test, so each one starts with its own harness. The
    // window is asked to be shown because isVisible() and the mouse clicks depend on it.
    AppHarness app{shown()};
};

} // namespace

TEST_F(ServiceCommands, ShownOnTheSettingsPageWhileTheDeadCheckBoxesStayHidden)
{
    MainWindow &w = app.window();
    for (QWidget *shown : {static_cast<QWidget *>(w.btImp), static_cast<QWidget *>(w.btExportAll),
                           static_cast<QWidget *>(w.btFixIndices)}) {
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
        EXPECT_FALSE(shown->toolTip().isEmpty()) << shown->objectName().toStdString();
    }
    // isVisible() is false for every widget of a window that is not shown, so these two checks
    // mean something only after the buttons above were found visible.
    EXPECT_FALSE(w.cbShowDelRec->isVisible());
    EXPECT_FALSE(w.cbCanSelectSeveral->isVisible());
}

TEST_F(ServiceCommands, ImportThenExportThenIndexRepair)
{
    // The first line names the fields in the order of the CSV columns below. The next two are date
    // patterns with three groups each: 01.02.2014 fits the one with dots and splits into 01, 02
    // and 2014.
    writeCp1251(QDir(app.folder()).filePath(QStringLiteral("Defaults/IMPORT.PTN")),
                QStringLiteral("FIO;SEX;BIRTHDAY\r\n(\\d+)\\.(\\d+)\\.(\\d+)\r\n(\\d+)-(\\d+)-(\\d+)\r\n\r\n"));
    const QString csv = QDir(app.folder()).filePath(QStringLiteral("list.csv"));
    writeCp1251(csv, QStringLiteral("Иванов Пётр;м;01.02.2014\r\nСидорова Анна;ж;15.09.2013\r\n"));

    // Both replies must be waiting before the click, since the prompts come up while the button's
    // handler runs: first the question, then the file dialog.
    app.prompts.answerYes();
    app.prompts.answerFile(csv);
    press(app.window().btImp);
    // At least two prompts are needed for the indexes below to be valid; further messages after
    // the import are allowed.
    ASSERT_GE(app.prompts.shown.size(), 2);
    EXPECT_EQ(app.prompts.shown[0].kind, test::ScriptedPrompts::Shown::Kind::Question);
    EXPECT_EQ(app.prompts.shown[1].kind, test::ScriptedPrompts::Shown::Kind::OpenFile);
    EXPECT_EQ(storedNames(), (QStringList{"Иванов Пётр", "Сидорова Анна"}));

    // Forgets the import's prompts, so that the count of 1 below covers the export alone.
    app.prompts.clear();
    press(app.window().btExportAll);
    const QString exported = readCp1251(QDir(app.folder()).filePath(QStringLiteral("Exported/People.csv")));
    EXPECT_TRUE(exported.contains(QStringLiteral("Иванов Пётр"))) << exported.toStdString();
    EXPECT_TRUE(exported.contains(QStringLiteral("Сидорова Анна")));
    ASSERT_EQ(app.prompts.shown.size(), 1);
    EXPECT_TRUE(app.prompts.shown[0].text.startsWith(QStringLiteral("Завершен экспорт данных базы")));

    // Emptied so that the text checked next can only come from the repair.
    app.window().statPanel0->clear();
    press(app.window().btFixIndices);
    EXPECT_EQ(app.window().statPanel0->text(), QStringLiteral("Индексы обновлены."));
    // The register works on after the repair.
    EXPECT_EQ(storedNames(), (QStringList{"Иванов Пётр", "Сидорова Анна"}));
    app.window().btFind->click();
    EXPECT_EQ(app.window().lbSrchd->text(), QStringLiteral("Найдено 2 чел."));
}
