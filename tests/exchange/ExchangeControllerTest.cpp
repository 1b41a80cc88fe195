/*
 * Clicks the import and export buttons of a bare window and checks what the user would get: the
 * boxes shown, the status texts, the clipboard, the CSV file and the rows in the patients table.
 * Answers are queued on ScriptedPrompts before an import click, and the boxes it recorded are read
 * afterwards. SetUp gives the controller only the window, not the buttons, so they must be named
 * children of that window before it is built. Each test works in its own temporary program folder
 * with a fixed clock.
 */
#include "ExchangeFixtures.h"
#include "support/FakeClock.h"
#include "support/ScriptedPrompts.h"

#include "exchange/ui/ExchangeController.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::exchange;
using talvis::test::FakeClock;
using talvis::test::RegisterFolder;
using talvis::test::ScriptedPrompts;
using talvis::test::writeCp1251;

namespace {

class ExchangeButtons : public ::testing::Test {
protected:
    RegisterFolder folder;
    ScriptedPrompts prompts;
    FakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(10, 0))};
    QWidget window;
    QPushButton *btImp = new QPushButton(&window);
    QPushButton *btExportAll = new QPushButton(&window);
    QStringList statuses;
    // Declared last so that it is destroyed first, while the window, prompts, clock, table and
    // status list it was given still exist.
    std::unique_ptr<ExchangeController> controller;

    void SetUp() override
    {
        btImp->setObjectName("btImp");
        btExportAll->setObjectName("btExportAll");
        controller = std::make_unique<ExchangeController>(
            ExchangeController::Context{&window,
                                        folder.people.get(),
                                        &prompts,
                                        &clock,
                                        folder.programDir(),
                                        [this](const QString &text) { statuses << text; },
                                        {}});
        // The column order used by the lists in these tests, as in "Иванов Пётр;м;01.02.2014",
        // then two date expressions, dotted and dashed.
        writeCp1251(folder.file("Defaults/IMPORT.PTN"),
                    "FIO;SEX;BIRTHDAY\r\n(\\d+)\\.(\\d+)\\.(\\d+)\r\n(\\d+)-(\\d+)-(\\d+)\r\n\r\n");
    }

    // rows() drops the index order and the filter before it reads, so filtered-out records are
    // counted too.
    int rowCount() { return folder.rows({"FIO"}).size(); }
};

TEST_F(ExchangeButtons, ImportAsksThenOpensTheDialog)
{
    const QString csv = folder.file("list.csv");
    writeCp1251(csv, "Иванов Пётр;м;01.02.2014\r\n");

    prompts.answerNo();
    btImp->click();
    // A No ends the import after the question: one box, no file choice.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.front().kind, ScriptedPrompts::Shown::Kind::Question);
    EXPECT_EQ(prompts.shown.front().text, "Начать импорт на активную дату (05.03.2024)?");
    EXPECT_TRUE(prompts.shown.front().hadOwner);

    prompts.clear();
    prompts.answerYes();
    prompts.answerFile(QString()); // cancelled
    btImp->click();
    // The question and the file choice; an empty path stops the import before a row is written.
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown.at(1).caption, "Выберите CSV для импорта по шаблону IMPORT.PTN");
    EXPECT_EQ(rowCount(), 0);

    // The pattern is found in the program's folder though the working folder is elsewhere.
    ASSERT_NE(QDir::currentPath(), QDir(folder.programDir()).canonicalPath());
    const QString workingFolder = QDir::currentPath();
    prompts.clear();
    prompts.answerYes();
    prompts.answerFile(csv);
    btImp->click();
    EXPECT_EQ(prompts.shown.size(), 2) << "no summary after a clean import";
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(QDir::currentPath(), workingFolder);
}

TEST_F(ExchangeButtons, ImportErrorIsShownAndPutOnTheClipboard)
{
    const QString csv = folder.file("list.csv");
    // The second line opens a quote that never closes. The first row stays in the table, and the
    // message quotes that first line.
    writeCp1251(csv, "Иванов Пётр;м;01.02.2014\r\n\"Петров;м;01.02.2014\r\n");
    prompts.answerYes();
    prompts.answerFile(csv);
    btImp->click();
    EXPECT_EQ(rowCount(), 1);
    ASSERT_EQ(prompts.shown.size(), 3);
    const ScriptedPrompts::Shown &box = prompts.shown.last();
    EXPECT_EQ(box.caption, "Тальвис");
    EXPECT_EQ(box.icon, Prompts::Icon::Error);
    EXPECT_TRUE(box.hadOwner);
    EXPECT_TRUE(box.text.endsWith("\n\nСообщение помещено в буфер обмена."));
    const QString clip = QApplication::clipboard()->text();
    EXPECT_TRUE(clip.startsWith("Исключение при импорте на строке\n\"Иванов Пётр;м;01.02.2014\" —\nEParserError -> "))
        << clip.toStdString();
    // The clipboard gets the message without the closing note, which only the box carries.
    EXPECT_EQ(clip + "\n\nСообщение помещено в буфер обмена.", box.text);
}

TEST_F(ExchangeButtons, MissingPatternFileIsReported)
{
    // SetUp wrote this file. Its absence shows only after the question and the file choice, hence
    // three boxes.
    QFile::remove(folder.file("Defaults/IMPORT.PTN"));
    const QString csv = folder.file("list.csv");
    writeCp1251(csv, "Иванов Пётр;м;01.02.2014\r\n");
    prompts.answerYes();
    prompts.answerFile(csv);
    btImp->click();
    ASSERT_EQ(prompts.shown.size(), 3);
    EXPECT_EQ(prompts.shown.last().icon, Prompts::Icon::Error);
    EXPECT_TRUE(prompts.shown.last().text.contains("IMPORT.PTN")) << prompts.shown.last().text.toStdString();
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(ExchangeButtons, ExportWritesTheFileAndReports)
{
    folder.addPatient(1, "Абрамов Иван");
    btExportAll->click();
    EXPECT_TRUE(QFile::exists(folder.file("Exported/People.csv")));
    EXPECT_EQ(statuses, (QStringList{"Экспорт базы пациентов...", "Выполнено."}));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown.front().text.startsWith("Завершен экспорт данных базы в формате CSV в "));
    EXPECT_TRUE(prompts.shown.front().hadOwner);

    // A failure is shown after "Выполнено." instead of the final message.
    QFile::remove(folder.file("Exported/People.csv"));
    // rmdir removes only an empty folder, so the CSV had to go first. The plain file then written
    // under the same name keeps the folder from being made again.
    QDir().rmdir(folder.file("Exported"));
    writeCp1251(folder.file("Exported"), "");
    prompts.clear();
    btExportAll->click();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.front().icon, Prompts::Icon::Error);
    EXPECT_TRUE(prompts.shown.front().text.contains("Exported"));
}

} // namespace
