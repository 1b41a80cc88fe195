/*
 * Builds the measurement report as an HTML page and turns it into bytes for the renderer. The work
 * runs in one line: reportPieces() lays out fixed markup and inserted values, reportPage() joins
 * them, and reportBytes() encodes the result. Nothing is stored between calls.
 */
#include "reports/ReportComposer.h"

#include "platform/Cp1251.h"
#include "platform/DateFormat.h"

namespace talvis {

QString sexWord(const QString &sexField)
{
    // The comparison is exact, so an empty field or a capital "М" also gives "женский".
    return sexField == QStringLiteral("м") ? QStringLiteral("мужской") : QStringLiteral("женский");
}

QStringList reportPieces(const ReportInputs &in)
{
    // Turns "<Ли> & Ян" into "&lt;Ли&gt; &amp; Ян". Any new free-text value has to go through it,
    // or its characters could be read as markup.
    const auto value = [](const QString &text) { return text.toHtmlEscaped(); };
    // The report date always has this form, whatever the program's short date format.
    const QString date = in.printedAt.date().toString(QStringLiteral("dd.MM.yyyy"));
    // Unlike the date, the time follows the program's own format.
    const QString time = in.printedAt.time().toString(dates::longTimeFormat());
    // The pieces are joined with nothing between them, so any space needed on the page must be a
    // piece or part of one, like the " " between date and time.
    return {
        QStringLiteral("<HTML><HEAD><TITLE>Отчет по пациенту - "),
        value(in.titleName),
        QStringLiteral("</TITLE>"),
        QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">"),
        QStringLiteral("<STYLE>BODY{font-size: 12pt;line-Height:0.5em}"),
        QStringLiteral("TH,TD{font-size: 12pt; line-Height:0.5em;text-align: center}</STYLE>"),
        QStringLiteral("</HEAD>"),
        QStringLiteral("</body>"),
        QStringLiteral("<hr>"),
        QStringLiteral("<h4>"),
        QStringLiteral("Отчет за "),
        date,
        QStringLiteral(" "),
        time,
        QStringLiteral("</h4>"),
        QStringLiteral("<h2>"),
        QStringLiteral("Место обследования: <b>"),
        value(in.institution),
        QStringLiteral("</b></h2>"),
        QStringLiteral("<h2>"),
        QStringLiteral("Пациент: <b> <blockquote>"),
        value(in.patientName),
        QStringLiteral("</blockquote></b></h2>"),
        QStringLiteral("<h2>"),
        QStringLiteral("Дата рождения: <b>"),
        value(in.birthDateText),
        QStringLiteral("г.</b></h2>"),
        QStringLiteral("<h2>"),
        QStringLiteral("Пол: <b>"),
        sexWord(in.sexField),
        QStringLiteral("</b></h2>"),
        QStringLiteral("<h2> "),
        QStringLiteral("&nbsp&nbsp&nbsp "),
        QStringLiteral("</h2>"),
        QStringLiteral("<h2> "),
        QStringLiteral("ЗАКЛЮЧЕНИЕ: "),
        QStringLiteral("</h2>"),
        QStringLiteral("<h2><blockquote>"),
        QStringLiteral(" Процент жира: "),
        value(in.fatPercent),
        QStringLiteral("%</blockquote></h2>"),
        QStringLiteral("<h2><blockquote>"),
        QStringLiteral(" Заключение: "),
        value(in.conclusion),
        QStringLiteral("</blockquote></h2>"),
        QStringLiteral("<h2> "),
        QStringLiteral("&nbsp&nbsp&nbsp "),
        QStringLiteral("</h2>"),
        QStringLiteral("<h1><b>&nbsp&nbsp&nbsp&nbsp&nbsp"),
        QStringLiteral("БУДЬТЕ ЗДОРОВЫ!"),
        QStringLiteral("</b></h1>"),
        QStringLiteral("<hr>"),
        QStringLiteral(" </body></HTML>"),
    };
}

QString reportPage(const ReportInputs &inputs) { return reportPieces(inputs).join(QString()); }

QByteArray reportBytes(const ReportInputs &inputs)
{
    // The encoding must stay the same as the charset named in the page's META piece; changing one
    // alone would garble the Cyrillic text.
    return cp1251::encode(reportPage(inputs) + QStringLiteral("\r\n"));
}

} // namespace talvis
