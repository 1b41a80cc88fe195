/*
 * Checks the report from its pieces of HTML to the printed page. One function supplies a constant
 * set of inputs, with the date and time of printing included, and the tests change single fields
 * of it. The pieces are compared by position, then as the joined page and as its windows-1251
 * bytes. The last test prints those bytes to a PDF and reads it back with pdftotext and pdfinfo,
 * which must be installed.
 */
#include "reports/ReportComposer.h"
#include "QtPrinters.h"
#include "platform/Cp1251.h"
#include "platform/DateFormat.h"
#include "reports/ui/ReportPrinter.h"

#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvis;

namespace {

ReportInputs womanBorn2010()
{
    ReportInputs in;
    in.titleName = QStringLiteral("Петрова Мария Ивановна");
    // An empty institution still has to yield a piece of its own, the empty string at index 17;
    // otherwise the pieces after it would shift.
    in.institution = QString();
    in.patientName = QStringLiteral("Петрова Мария Ивановна");
    // Has to come before the format call below, which then gives 01.02.2010. The setting belongs
    // to the process and stays after this function returns.
    dates::useCardFormat();
    in.birthDateText = dates::format(QDate(2010, 2, 1));
    in.sexField = QStringLiteral("ж");
    in.fatPercent = QStringLiteral("15");
    in.conclusion = QStringLiteral("Средний уровень жира");
    in.printedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    return in;
}

TEST(ReportComposer, PiecesInOrder)
{
    const ReportInputs in = womanBorn2010();
    // Built from the format in force, so this test does not pin the format down; the ReportDates
    // tests do.
    const QString time = QTime(14, 7, 9).toString(dates::longTimeFormat());
    // The closing body tag ahead of the content and the &nbsp without semicolons belong to the
    // expected page. They are dealt with later, when the page is made ready for Qt.
    const QStringList expected = {
        "<HTML><HEAD><TITLE>Отчет по пациенту - ",
        "Петрова Мария Ивановна",
        "</TITLE>",
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">",
        "<STYLE>BODY{font-size: 12pt;line-Height:0.5em}",
        "TH,TD{font-size: 12pt; line-Height:0.5em;text-align: center}</STYLE>",
        "</HEAD>",
        "</body>",
        "<hr>",
        "<h4>",
        "Отчет за ",
        "05.03.2024",
        " ",
        time,
        "</h4>",
        "<h2>",
        "Место обследования: <b>",
        "",
        "</b></h2>",
        "<h2>",
        "Пациент: <b> <blockquote>",
        "Петрова Мария Ивановна",
        "</blockquote></b></h2>",
        "<h2>",
        "Дата рождения: <b>",
        "01.02.2010",
        "г.</b></h2>",
        "<h2>",
        "Пол: <b>",
        "женский",
        "</b></h2>",
        "<h2> ",
        "&nbsp&nbsp&nbsp ",
        "</h2>",
        "<h2> ",
        "ЗАКЛЮЧЕНИЕ: ",
        "</h2>",
        "<h2><blockquote>",
        " Процент жира: ",
        "15",
        "%</blockquote></h2>",
        "<h2><blockquote>",
        " Заключение: ",
        "Средний уровень жира",
        "</blockquote></h2>",
        "<h2> ",
        "&nbsp&nbsp&nbsp ",
        "</h2>",
        "<h1><b>&nbsp&nbsp&nbsp&nbsp&nbsp",
        "БУДЬТЕ ЗДОРОВЫ!",
        "</b></h1>",
        "<hr>",
        " </body></HTML>",
    };
    const QStringList pieces = reportPieces(in);
    // ASSERT rather than EXPECT: with fewer pieces the loop below would index past the end.
    ASSERT_EQ(pieces.size(), 53);
    for (int i = 0; i < expected.size(); ++i) {
        // The message counts from 1, so "piece 18" is pieces[17].
        EXPECT_EQ(pieces[i], expected[i]) << "piece " << i + 1;
    }
    EXPECT_TRUE(reportPage(in).contains(QStringLiteral("Место обследования: <b></b></h2>")));
    const QByteArray bytes = reportBytes(in);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // The bytes are the page in windows-1251 plus one line end, which the page text itself lacks.
    EXPECT_EQ(cp1251::decode(bytes), reportPage(in) + QStringLiteral("\r\n"));
}

TEST(ReportComposer, SexWordAndEscaping)
{
    // Just the small "м" gives the male word; the capital letter, the empty string and a space all
    // fall to the other one.
    EXPECT_EQ(sexWord(QStringLiteral("м")), QStringLiteral("мужской"));
    for (const char *other : {"ж", "М", "", " "}) {
        EXPECT_EQ(sexWord(QString::fromUtf8(other)), QStringLiteral("женский")) << other;
    }

    ReportInputs in = womanBorn2010();
    // The name goes into the page twice, in the title (index 1) and in the body (index 21), and
    // both have to be escaped.
    in.titleName = in.patientName = QStringLiteral("<Ли> & Ян");
    in.institution = QStringLiteral("Школа \"№5\"");
    in.conclusion = QStringLiteral("a<b");
    const QStringList pieces = reportPieces(in);
    EXPECT_EQ(pieces[1], QStringLiteral("&lt;Ли&gt; &amp; Ян"));
    EXPECT_EQ(pieces[17], QStringLiteral("Школа &quot;№5&quot;"));
    EXPECT_EQ(pieces[21], QStringLiteral("&lt;Ли&gt; &amp; Ян"));
    EXPECT_EQ(pieces[43], QStringLiteral("a&lt;b"));
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // False when the program did not start or ran past 60 seconds; the empty result then fails the
    // caller's text checks.
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ReportPrinter, PdfHoldsTheWholePageOnOnePage)
{
    QTemporaryDir dir;
    ReportInputs in = womanBorn2010();
    // The angle brackets must come back as text, which shows that the escaping is undone once, on
    // the printed page.
    in.institution = QStringLiteral("Школа №5 <филиал>");
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printReportPage(reportBytes(in), printer);

    // -layout keeps the lines apart for the page number check at the end; the simplified copy
    // serves the phrase checks.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    const QString simplified = text.simplified();
    for (const char *expected :
         {"Школа №5 <филиал>", "Петрова Мария Ивановна", "01.02.2010г.", "женский", "Процент жира: 15%",
          "Средний уровень жира", "БУДЬТЕ ЗДОРОВЫ!", "Отчет за 05.03.2024"}) {
        EXPECT_TRUE(simplified.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // The line end in the pattern matters: without it "Pages: 12" would match too.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    // Nothing but the page itself: no page numbers or headers.
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // QTextDocument's own printing can add a page number, which would show up as a line holding
    // just 1.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.trimmed() == QStringLiteral("1")) << "page number printed";
    }
}

} // namespace
