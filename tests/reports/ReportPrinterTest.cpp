/*
 * Checks the printing of the report in stages: the HTML made ready for Qt, the document laid out
 * from it, and the PDF read back line by line. Most tests take the same boy's data through
 * reportBytes and printReportPage, then expect an empty list from reportPageProblems. The last two
 * open the real preview and print dialogs. These are modal, so a zero timer that closes them is
 * set before the call that opens them. Pictures and one PDF are left in test-artefacts for a
 * person to look at.
 */
#include "reports/ui/ReportPrinter.h"
#include "QtPrinters.h"
#include "ReportPageChecks.h"
#include "platform/Cp1251.h"
#include "platform/DateFormat.h"
#include "platform/ui/WidgetPrompts.h"
#include "reports/ReportComposer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::PdfText;

namespace {

// The birth date is given as ready text, so no date format has to be set before this is called.
ReportInputs boyBorn2013()
{
    ReportInputs in;
    in.titleName = in.patientName = QStringLiteral("Смирнов Алексей Петрович");
    in.institution = QStringLiteral("МБОУ СОШ №5");
    in.birthDateText = QStringLiteral("05.03.2013");
    in.sexField = QStringLiteral("м");
    in.fatPercent = QStringLiteral("15");
    in.conclusion = QStringLiteral("Средний уровень жира");
    in.printedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    return in;
}

// Where a test keeps what a person should look at.
QString artefactPath(const QString &name)
{
    const QString dir = QStringLiteral(TALVIS_BINARY_DIR "/test-artefacts");
    // mkpath succeeds when the folder is already there, so each caller may ask for a path without
    // preparing anything.
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// A resolution of 0 or less leaves the one that HighResolution mode chose.
PdfText printToPdf(const QByteArray &page, const QString &pdf, int resolution)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Has to happen before printing, since a QPrinter does not change its resolution once painting
    // has begun.
    if (resolution > 0)
        printer.setResolution(resolution);
    printReportPage(page, printer);
    // The printer object still exists here, so printReportPage must have ended its painting, and
    // the file with it, before returning.
    return talvis::test::readPdfLines(pdf);
}

TEST(ReportPrinter, PreparesTheComposedPageForQtHtml)
{
    // The pairs show the limits as well: a known entity gets its semicolon even in front of a
    // letter, so "&ampc" becomes "&amp;c", while names in another case or unknown ones stay.
    // line-height is removed inside a style block and kept in the page's text, where it could be
    // part of a school's name.
    const struct {
        const char *composed;
        const char *forQt;
    } cases[] = {
        {"<h2> &nbsp&nbsp&nbsp </h2>", "<h2> &nbsp;&nbsp;&nbsp; </h2>"},
        {"<h1><b>&nbsp&nbsp&nbsp&nbsp&nbspБУДЬТЕ", "<h1><b>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;БУДЬТЕ"},
        {"a&nbspb &ampc &LT", "a&nbsp;b &amp;c &LT;"}, // before a letter, as a browser reads it
        {"&nbsp; &lt;Ли&gt; &amp; Ян &quot;", "&nbsp; &lt;Ли&gt; &amp; Ян &quot;"}, // complete ones stay
        {"&NBSP &Nbsp &unknown", "&NBSP &Nbsp &unknown"},                           // not entities of the old set
        {"<STYLE>BODY{font-size: 12pt;line-Height:0.5em}TH,TD{font-size: 12pt; line-Height:0.5em;text-align: center}</STYLE>",
         "<STYLE>BODY{font-size: 12pt;}TH,TD{font-size: 12pt; text-align: center}</STYLE>"},
        {"<h2>Школа line-height:0.5em;</h2>", "<h2>Школа line-height:0.5em;</h2>"}, // outside a style block
        {"</HEAD></body><hr>", "</HEAD></body><hr>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pageForQtHtml(QString::fromUtf8(c.composed)), QString::fromUtf8(c.forQt)) << c.composed;
}

TEST(ReportPrinter, LaidOutPageShowsWhatABrowserShows)
{
    ReportInputs in = boyBorn2013();
    // Changes the name in the body and leaves the title alone; the characters must come out as
    // typed, not as entities or tags.
    in.patientName = QStringLiteral("Смирнов & <Алексей>");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QTextDocument document;
    layoutReportPage(reportBytes(in), printer, document);

    // Raw text keeps the non-breaking spaces as they are.
    const QString text = document.toRawText();
    EXPECT_FALSE(text.contains(QStringLiteral("&nbsp"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\u00a0\u00a0\u00a0\u00a0\u00a0БУДЬТЕ ЗДОРОВЫ!"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Смирнов & <Алексей>"))) << text.toStdString();
    // The content after the early closing body tag is all there, in order.
    const QStringList order = {QStringLiteral("Отчет за 05.03.2024 14:07:09"),
                               QStringLiteral("Место обследования: МБОУ СОШ №5"),
                               QStringLiteral("Пациент:"),
                               QStringLiteral("Дата рождения: 05.03.2013г."),
                               QStringLiteral("Пол: мужской"),
                               QStringLiteral("ЗАКЛЮЧЕНИЕ:"),
                               QStringLiteral("Процент жира: 15%"),
                               QStringLiteral("Заключение: Средний уровень жира"),
                               QStringLiteral("БУДЬТЕ ЗДОРОВЫ!")};
    // Each search starts where the last part was found, so a part standing too early counts as
    // missing. The search minds case, which keeps "ЗАКЛЮЧЕНИЕ:" apart from "Заключение:".
    qsizetype at = 0;
    for (const QString &part : order) {
        const qsizetype found = text.indexOf(part, at);
        EXPECT_GE(found, at) << part.toStdString() << "\n" << text.toStdString();
        // A missing part gives -1; qMax keeps the old position, so the parts after it are still
        // checked in order.
        at = qMax(at, found);
    }

    // Headings keep their proportions to the 12 pt body, and the name in the
    // blockquote inside its h2 keeps the heading's size and weight.
    const auto sizeOf = [&](const QString &part) {
        // A block may be split into fragments where the formatting changes, so the whole part is
        // looked for in the block and just its first three letters in a fragment: "Пол:" is found
        // by "Пол". The result is -1 when nothing matches, which fails the size checks.
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
            if (b.text().contains(part))
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().text().contains(part.left(3)))
                        return it.fragment().charFormat().font().pointSizeF();
        return -1.0;
    };
    // The sizes are the 12 pt body times 1 for h4, 1.5 for h2 and 2 for h1.
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Отчет за")), 12.0);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Пол:")), 18.0);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Смирнов")), 18.0);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("БУДЬТЕ")), 24.0);
    EXPECT_EQ(document.pageCount(), 1);
}

TEST(ReportPrinter, PrintsAtRealSizeWhateverThePrinterResolution)
{
    QTemporaryDir dir;
    const QByteArray page = reportBytes(boyBorn2013());
    struct Run {
        int resolution;
        PdfText pdf;
    };
    QList<Run> runs;
    // A page laid out in printer dots instead of points would come out four times smaller at 1200
    // dpi than at 300. The finest resolution comes last because the last run becomes the
    // reference.
    for (int resolution : {72, 300, 1200}) {
        const QString pdf = dir.filePath(QStringLiteral("report-%1.pdf").arg(resolution));
        runs.append({resolution, printToPdf(page, pdf, resolution)});
        const QStringList problems = talvis::test::reportPageProblems(runs.last().pdf);
        EXPECT_TRUE(problems.isEmpty()) << resolution << " dpi:\n"
                                        << problems.join(u'\n').toStdString() << "\n"
                                        << runs.last().pdf.all().toStdString();
        if (resolution == 1200) {
            // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
            QFile::remove(artefactPath(QStringLiteral("report-page.pdf")));
            QFile::copy(pdf, artefactPath(QStringLiteral("report-page.pdf")));
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                               QStringLiteral("-singlefile"), pdf, artefactPath(QStringLiteral("report-page"))});
        }
    }
    // Guards runs.last() below.
    ASSERT_EQ(runs.size(), 3);
    // Taken once the list is complete: a further append could move the elements and leave this
    // reference dangling.
    const PdfText &reference = runs.last().pdf;
    ASSERT_FALSE(reference.pages.isEmpty());
    // A4 in points, with margins on every side.
    EXPECT_NEAR(reference.pages.first().width(), 595.3, 1.0);
    EXPECT_NEAR(reference.pages.first().height(), 841.9, 1.0);
    for (const auto &l : reference.lines) {
        // 36 points are half an inch.
        EXPECT_GT(l.box.left(), 36.0) << l.text.toStdString();
        EXPECT_GT(l.box.top(), 36.0) << l.text.toStdString();
        EXPECT_LT(l.box.right(), 595.3 - 36.0) << l.text.toStdString();
    }
    for (const char *part : {"Отчет за", "Пол:", "БУДЬТЕ ЗДОРОВЫ!"}) {
        const auto *want = reference.find(QString::fromUtf8(part));
        // ASSERT, because the pointer is used in the loop below and find gives null for text that
        // is not on the page.
        ASSERT_TRUE(want) << part;
        for (const Run &run : runs) {
            const auto *got = run.pdf.find(QString::fromUtf8(part));
            ASSERT_TRUE(got) << part << " at " << run.resolution;
            EXPECT_NEAR(got->box.height(), want->box.height(), 0.5) << part << " at " << run.resolution << " dpi";
            // Tops are allowed more than heights, since small roundings of line height can add up
            // on the way down the page.
            EXPECT_NEAR(got->box.top(), want->box.top(), 3.0) << part << " at " << run.resolution << " dpi";
        }
    }
    const auto *heading = reference.find(QStringLiteral("Отчет за"));
    const auto *sex = reference.find(QStringLiteral("Пол:"));
    const auto *wish = reference.find(QStringLiteral("БУДЬТЕ ЗДОРОВЫ!"));
    ASSERT_TRUE(heading && sex && wish);
    // Heading sizes in the proportion 12 : 18 : 24.
    EXPECT_NEAR(sex->box.height() / heading->box.height(), 1.5, 0.08);
    EXPECT_NEAR(wish->box.height() / heading->box.height(), 2.0, 0.08);
}

TEST(ReportPrinter, LongValuesWrapWithoutOverlappingOnOnePage)
{
    // The longest institution the settings page takes and a long name: their
    // headings wrap, and the wrapped lines keep clear of each other.
    ReportInputs in = boyBorn2013();
    in.institution = QStringLiteral("Муниципальная общеобразовательная школа");
    in.titleName = in.patientName = QStringLiteral("Константинопольская-Преображенская Александра-Мария Вячеславовна");
    in.conclusion = QStringLiteral("Уровень жира выше среднего, рекомендуется консультация врача");
    QTemporaryDir dir;
    // The 0 keeps the printer's own resolution.
    const PdfText pdf = printToPdf(reportBytes(in), dir.filePath(QStringLiteral("long.pdf")), 0);
    const QStringList problems = talvis::test::reportPageProblems(pdf);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString() << "\n" << pdf.all().toStdString();
    // With short values the page has ten lines of visible text, from the heading to the closing
    // wish, so a count above 12 points to wrapping.
    EXPECT_GT(pdf.lines.size(), 12) << "the long values should wrap:\n" << pdf.all().toStdString();
    // Joins the lines with single spaces, so a value wrapped at a space is still found whole.
    const QString text = pdf.all().simplified();
    for (const QString &value : {in.institution, in.patientName, in.conclusion})
        EXPECT_TRUE(text.contains(value)) << value.toStdString() << "\n" << text.toStdString();
}

} // namespace

namespace {

// The real preview dialog of the Prompts seam, closed by the test once shown.
TEST(ReportPreview, PreviewDialogShowsThePageAsPrinted)
{
    WidgetPrompts prompts;
    QPrinter printer(QPrinter::HighResolution);
    // Counted, not just flagged; the dialog may ask for the page more than once, so the check at
    // the end wants at least 1.
    int painted = 0;
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        // Inside the lambda an ASSERT leaves the lambda alone. The title then stays empty, and the
        // check after the dialog fails too.
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        dialog->resize(700, 900);
        // Lets the resize and the waiting paint events run before the picture is taken.
        QApplication::processEvents();
        dialog->grab().save(artefactPath(QStringLiteral("report-preview.png")));
        dialog->close();
    });
    // Returns only after the timer's handler has closed the dialog, so the lambdas may hold
    // references to locals of this test.
    prompts.printPreview(nullptr, printer, [&](QPrinter &target) {
        ++painted;
        printReportPage(reportBytes(boyBorn2013()), target);
    });
    EXPECT_EQ(title, QStringLiteral("Предварительный просмотр"));
    EXPECT_GE(painted, 1);
}

} // namespace

namespace {

// The real print dialog of the Prompts seam, confirmed with its PDF output:
// the page goes to the file the dialog names.
TEST(ReportPrintDialog, DialogsPdfOutputReceivesThePage)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("chosen.pdf"));
    WidgetPrompts prompts;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(pdf); // the dialog offers it as its file output
    QTimer::singleShot(0, [&] {
        // The cast is needed for accept(), which QWidget does not have; it also gives null if the
        // active window is no dialog.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->grab().save(artefactPath(QStringLiteral("report-print-dialog.png")));
        dialog->accept();
    });
    // Nothing is printed yet: the dialog only sets up the printer, and true means it was accepted.
    // Without that answer the test stops before any page is sent.
    ASSERT_TRUE(prompts.printDialog(nullptr, printer));
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    printReportPage(reportBytes(boyBorn2013()), printer);
    // Reads the path given to the printer before the dialog opened, so the test also shows that
    // the file name survived the dialog.
    const PdfText text = talvis::test::readPdfLines(pdf);
    const QStringList problems = talvis::test::reportPageProblems(text);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

} // namespace
