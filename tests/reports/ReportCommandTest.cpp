/*
 * Works the main window's print button and the grid's preview action through a scripted harness,
 * and checks which dialogs open and what the page says. Patients and measurements go straight into
 * the tables; then come the find button and a tick, and only then the press under test. Hooks on
 * app.prompts play the user's answers and send the printer's output to PDF files, while the list
 * of shown prompts tells which dialogs came up. Preview tests read their page back through
 * pdftotext into pageText, so that tool has to be installed.
 */
#include "QtPrinters.h"
#include "platform/dbf/Table.h"
#include "support/AppHarness.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;
using Kind = talvis::test::ScriptedPrompts::Shown::Kind;

namespace {

// gtest builds a new fixture object for each test, so the hooks, the recorded prompts and pageText
// do not carry over.
class ReportCommand : public ::testing::Test {
protected:
    // An ASSERT that fails in here leaves only this helper, and the test goes on without the
    // posted row. Sex and birthday are the same for each patient; the preview test relies on
    // 01.02.2010.
    void addPatient(qint64 idx, const QString &fio)
    {
        dbf::Table &people = *app.context().tables->dbPeople;
        ASSERT_TRUE(people.append().ok());
        ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("FIO"), fio).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("SEX"), QStringLiteral("ж")).ok());
        ASSERT_TRUE(people.setDate(QStringLiteral("BIRTHDAY"), QDate(2010, 2, 1)).ok());
        ASSERT_TRUE(people.post().ok());
    }
    // Pass the idx already given to addPatient: a patient without such a row gets the "Строка
    // замеров не выбрана" refusal.
    void addMeasurement(qint64 idx)
    {
        dbf::Table &cal = *app.context().tables->dbf_cal;
        ASSERT_TRUE(cal.append().ok());
        ASSERT_TRUE(cal.setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(cal.setDate(QStringLiteral("DATE"), QDate(2024, 3, 1)).ok());
        ASSERT_TRUE(cal.setNumber(QStringLiteral("PROZ"), 15).ok());
        ASSERT_TRUE(cal.setText(QStringLiteral("RES"), QStringLiteral("Средний уровень жира")).ok());
        ASSERT_TRUE(cal.post().ok());
    }
    int shown(Kind kind) const
    {
        int n = 0;
        // The comparison adds 1 or 0, so n is a running total: after two previews in one test it
        // is 2.
        for (const auto &s : app.prompts.shown)
            n += s.kind == kind;
        return n;
    }
    int printDialogs() const { return shown(Kind::Print); }
    QAction *previewAction() const
    {
        // findChild searches by object name and gives null when there is no such action, so the
        // preview test asserts the pointer first.
        return app.window().dbgrd_cal->findChild<QAction *>(QStringLiteral("actReportPreview"));
    }
    // The preview paints on the printer it was handed; here that printer
    // writes a PDF, as the preview's own print button would print, and the
    // page's text is kept in pageText.
    void capturePreviewText(const QString &pdfName)
    {
        const QString pdf = app.folder() + u'/' + pdfName;
        // The hook runs after this function has returned, so the path is captured by value. It
        // writes to the fixture's pageText through this.
        app.prompts.onPreview = [this, pdf](QPrinter &printer, const std::function<void(QPrinter &)> &paint) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            // Format and file name have to be set before this call, because a QPrinter takes them
            // when painting begins.
            paint(printer);
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            p.waitForFinished(60000);
            // simplified() turns line breaks and runs of spaces into one space, so a phrase is
            // found even where the page wraps it.
            pageText = QString::fromUtf8(p.readAllStandardOutput()).simplified();
        };
    }

    AppHarness app;
    QString pageText;
};

TEST_F(ReportCommand, RefusalsOpenNoDialog)
{
    // Nothing has been added yet, so no patient is current and the first refusal applies.
    app.window().BitBtn1->click();
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{"Пациент не выбран"});

    addPatient(7, QStringLiteral("Петрова Мария"));
    app.window().btFind->click();
    app.tick();
    // Drops the first refusal, so the comparison below sees the second one alone.
    app.prompts.clear();
    app.window().BitBtn1->click();
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{"Строка замеров не выбрана"});
    EXPECT_EQ(printDialogs(), 0);
}

// The value returned by onPrint plays the dialog's answer: false is Cancel, true is OK.
TEST_F(ReportCommand, CancelPrintsNothingAndConfirmPrintsToTheChosenPrinter)
{
    addPatient(7, QStringLiteral("Петрова Мария"));
    addMeasurement(7);
    app.window().NameOffice->setText(QStringLiteral("Школа №5"));
    app.window().btFind->click();
    app.tick();

    // Both runs name the same file: it must be absent after the cancelled run, so its size at the
    // end can come only from the confirmed one.
    const QString pdf = app.folder() + QStringLiteral("/report.pdf");
    app.prompts.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return false;
    };
    app.window().BitBtn1->click();
    EXPECT_EQ(printDialogs(), 1);
    EXPECT_FALSE(QFileInfo::exists(pdf));

    app.prompts.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    app.window().BitBtn1->click();
    EXPECT_TRUE(app.prompts.messageTexts().isEmpty()) << app.prompts.messageTexts().join('|').toStdString();
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
}

TEST_F(ReportCommand, PreviewShowsThePageWithoutAPrintDialog)
{
    QAction *preview = previewAction();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->text(), QStringLiteral("Предварительный просмотр"));
    EXPECT_TRUE(app.window().dbgrd_cal->actions().contains(preview));
    EXPECT_EQ(app.window().dbgrd_cal->contextMenuPolicy(), Qt::ActionsContextMenu);

    // The same refusals as printing.
    preview->trigger();
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{"Пациент не выбран"});
    EXPECT_EQ(shown(Kind::Preview), 0);

    addPatient(7, QStringLiteral("Петрова Мария"));
    addMeasurement(7);
    app.window().btFind->click();
    app.tick();
    // Clears the refusal shown above, so the empty message list at the end speaks for the previews
    // alone.
    app.prompts.clear();

    capturePreviewText(QStringLiteral("preview.pdf"));
    // Shift held on the print button, then the grid's context menu entry.
    QTest::mouseClick(app.window().BitBtn1, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(shown(Kind::Preview), 1);
    EXPECT_EQ(printDialogs(), 0);
    EXPECT_TRUE(pageText.contains(QStringLiteral("Петрова Мария"))) << pageText.toStdString();
    EXPECT_TRUE(pageText.contains(QStringLiteral("БУДЬТЕ ЗДОРОВЫ!"))) << pageText.toStdString();

    pageText.clear();
    preview->trigger();
    // The count was not cleared in between: one preview from the Shift click and one from the
    // action.
    EXPECT_EQ(shown(Kind::Preview), 2);
    EXPECT_EQ(printDialogs(), 0);
    EXPECT_TRUE(pageText.contains(QStringLiteral("Дата рождения: 01.02.2010г."))) << pageText.toStdString();
    EXPECT_TRUE(app.prompts.messageTexts().isEmpty()) << app.prompts.messageTexts().join('|').toStdString();

    // Without Shift the button prints.
    app.prompts.onPrint = [](QPrinter &) { return false; };
    QTest::mouseClick(app.window().BitBtn1, Qt::LeftButton);
    EXPECT_EQ(printDialogs(), 1);
    EXPECT_EQ(shown(Kind::Preview), 2);
}

// The page is of the current pupil: the one the list stands on, also when the
// list moved just before the button was pressed, before the status timer's tick.
TEST_F(ReportCommand, ThePageIsOfTheCurrentPupil)
{
    // Петрова is added first but comes second by name, so a list left in the order of adding would
    // fail the first check.
    addPatient(7, QStringLiteral("Петрова Мария"));
    addMeasurement(7);
    addPatient(8, QStringLiteral("Андреева Ольга"));
    addMeasurement(8);
    app.window().btFind->click();
    app.tick();

    capturePreviewText(QStringLiteral("current.pdf"));
    const auto previewed = [&] {
        // Emptied first, so a preview that never paints returns no text instead of the page before
        // it.
        pageText.clear();
        previewAction()->trigger();
        return pageText;
    };

    // The list is in name order: Андреева first.
    QString page = previewed();
    EXPECT_TRUE(page.contains(QStringLiteral("Андреева Ольга"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Петрова"))) << page.toStdString();

    QTableView *grid = app.window().rdbgr;
    // Row 1 is the second pupil. No tick follows on purpose: the preview has to take the pupil
    // from the grid as it stands now.
    grid->setCurrentIndex(grid->model()->index(1, 2));
    page = previewed();
    EXPECT_TRUE(page.contains(QStringLiteral("Петрова Мария"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Андреева"))) << page.toStdString();
    EXPECT_TRUE(app.prompts.messageTexts().isEmpty()) << app.prompts.messageTexts().join('|').toStdString();
}

} // namespace
