// The program shows Russian dates whatever the system's locale. ctest runs
// every test program under LANG=ru_RU.UTF-8 and the test main sets the
// Russian locale itself, which would hide a fault; so the checks run in a
// child process of this same program under another LANG, with the test
// main's locale set-up switched off, through the program's own start.

#include "QtPrinters.h"
#include "ReportPageChecks.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"
#include "support/AppHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;

namespace {

// Set to 1 for the child process alone; this run's own environment is left as it is.
const char kKeepSystemLocale[] = "TALVIS_TEST_SYSTEM_LOCALE";
// Holds the folder where the child leaves report.pdf. Its presence also marks the child: without
// it the child test skips itself.
const char kChildOut[] = "TALVIS_LOCALE_RUN_OUT";

// Finds the column by its heading, so the checks do not depend on column order, and reads the
// first row. An unknown heading gives a text that fails the comparison and names what was looked
// for; an empty grid gives an empty string.
QString cellUnder(QTableView *grid, const QString &header)
{
    QAbstractItemModel *m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == header)
            return m->index(0, c).data().toString();
    return QStringLiteral("<no column %1>").arg(header);
}

// Started only by the test below, in a child process.
TEST(ReportLocaleChild, ProgramShowsRussianDates)
{
    const QString out = qEnvironmentVariable(kChildOut);
    // An ordinary run of the whole program comes through here too and must not fail.
    if (out.isEmpty())
        GTEST_SKIP() << "runs in a child process under another LANG (ReportUnderSystemLocale)";

    // The system locale is the one asked for: taken from it, dates would read
    // "5 Mar 2013" or "3/5/13".
    const QString lang = qEnvironmentVariable("LC_ALL");
    // The locale's name has no encoding: "en_US.UTF-8" is cut to "en_US".
    EXPECT_EQ(QLocale::system().name(), lang == QStringLiteral("C") ? QStringLiteral("C") : lang.left(5));

    AppHarness app;
    ASSERT_TRUE(app.started());
    // Set before anything is opened, since the wizard's title and the report's heading both show
    // this moment. The one-digit hour, minute and second show whether leading zeros are kept:
    // 09:05:07.
    app.clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
    dbf::Table &people = *app.context().tables->dbPeople;
    ASSERT_TRUE(people.append().ok());
    ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), 1).ok());
    ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QStringLiteral("Смирнов Алексей")).ok());
    ASSERT_TRUE(people.setText(QStringLiteral("SEX"), QStringLiteral("м")).ok());
    // Day and month are both below 13, so a swapped order would still look like a date; the check
    // for 05.03.2013 tells them apart.
    ASSERT_TRUE(people.setDate(QStringLiteral("BIRTHDAY"), QDate(2013, 3, 5)).ok());
    ASSERT_TRUE(people.post().ok());
    dbf::Table &cal = *app.context().tables->dbf_cal;
    ASSERT_TRUE(cal.append().ok());
    ASSERT_TRUE(cal.setInteger(QStringLiteral("IDX"), 1).ok());
    ASSERT_TRUE(cal.setDate(QStringLiteral("DATE"), QDate(2026, 12, 1)).ok());
    ASSERT_TRUE(cal.setNumber(QStringLiteral("PROZ"), 15).ok());
    ASSERT_TRUE(cal.setText(QStringLiteral("RES"), QStringLiteral("Средний уровень жира")).ok());
    ASSERT_TRUE(cal.post().ok());
    // Comes after the rows are posted and before the grids are read.
    app.window().btFind->click();
    app.tick();

    // A picture of the window as a person under this LANG sees it.
    app.window().resize(1000, 560);
    app.window().show();
    // The dot of the LANG value is replaced to keep one extension: main-window-en_US-UTF-8.png.
    // save() creates no folder, so the parent test makes it before starting the child.
    app.window().grab().save(QStringLiteral(TALVIS_BINARY_DIR "/test-artefacts/main-window-")
                             + QString(lang).replace(u'.', u'-') + QStringLiteral(".png"));
    EXPECT_EQ(cellUnder(app.window().rdbgr, QStringLiteral("Д. рожд.")), QStringLiteral("05.03.2013"));
    EXPECT_EQ(cellUnder(app.window().dbgrd_cal, QStringLiteral("Дата")), QStringLiteral("01.12.2026"));
    // The format of the wizard's title, the import question and the export.
    EXPECT_EQ(dates::format(QDate(2026, 12, 16)), QStringLiteral("16.12.2026"));
    EXPECT_EQ(dates::longTimeFormat(), QStringLiteral("HH:mm:ss"));

    // The wizard's title, as the measurement button opens it.
    QString wizardTitle;
    // Queued before the click, because the modal wizard holds click() until it is closed; the
    // timer fires inside the wizard's own event loop. If no wizard opens, the title stays empty
    // and the check below fails.
    QTimer::singleShot(0, [&] {
        if (QWidget *wizard = QApplication::activeModalWidget()) {
            wizardTitle = wizard->windowTitle();
            // One of the two ways out has to close the wizard, or the click would never return and
            // the parent would wait until its time limit.
            if (auto *cancel = wizard->findChild<QAbstractButton *>(QStringLiteral("btnCancel")))
                cancel->click();
            else
                wizard->close();
        }
    });
    app.window().btn_plant->click();
    EXPECT_EQ(wizardTitle, QStringLiteral("Добавление данных тестов за 16.12.2026: Смирнов Алексей"));

    const QString pdf = QDir(out).filePath(QStringLiteral("report.pdf"));
    // Answers the print dialog with OK and sends the page to the parent's folder, where it
    // outlives this process and can be turned into a picture.
    app.prompts.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    app.window().BitBtn1->click();
    const talvis::test::PdfText text = talvis::test::readPdfLines(pdf);
    const QStringList problems = talvis::test::reportPageProblems(text);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    const QString all = text.all();
    EXPECT_TRUE(all.contains(QStringLiteral("Дата рождения: 05.03.2013г."))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Отчет за 16.12.2026 09:05:07"))) << all.toStdString();
}

TEST(ReportUnderSystemLocale, GridsWizardAndReportShowRussianDatesWhateverTheLang)
{
    const QString artefacts = QStringLiteral(TALVIS_BINARY_DIR "/test-artefacts");
    QDir().mkpath(artefacts);
    for (const QString &lang : {QStringLiteral("C"), QStringLiteral("en_US.UTF-8"), QStringLiteral("ru_RU.UTF-8")}) {
        // A new folder for each language, deleted at the end of the pass, so the picture below has
        // to be made within the same pass.
        QTemporaryDir out;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Clears locale settings inherited from this run. LC_ALL overrules LANG and the other LC_
        // variables, but LANGUAGE has to be removed by name.
        for (const char *name : {"LANGUAGE", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), lang);
        env.insert(QStringLiteral("LC_ALL"), lang);
        env.insert(QString::fromLatin1(kKeepSystemLocale), QStringLiteral("1"));
        env.insert(QString::fromLatin1(kChildOut), out.path());
        QProcess child;
        child.setProcessEnvironment(env);
        // Puts error output into the same stream, so a failure message shows all that the child
        // wrote.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same program again. The filter admits the child test alone, which also keeps
        // this test from starting itself over and over.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ReportLocaleChild.*")});
        ASSERT_TRUE(child.waitForFinished(180000)) << lang.toStdString();
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << lang.toStdString() << "\n" << output.toStdString();
        // Exit code 0 is not enough: gtest also returns it when the test was skipped or the filter
        // matched nothing.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))
                    && !output.contains(QStringLiteral("SKIPPED")))
            << lang.toStdString() << "\n"
            << output.toStdString();

        const QString png = artefacts + QStringLiteral("/report-page-") + QString(lang).replace(u'.', u'-');
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                                       QStringLiteral("60"), QStringLiteral("-singlefile"),
                                                       QDir(out.path()).filePath(QStringLiteral("report.pdf")), png});
    }
}

} // namespace
