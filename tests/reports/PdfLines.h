/*
 * Runs pdftotext as a separate process and takes its XML apart with three nested patterns: pages,
 * the lines in a page, the words in a line. The result is a plain PdfText value that a test can
 * search. A failed run is reported through error, with both lists left empty, so callers look at
 * error first.
 */
#pragma once

// Reads the text lines of a PDF with poppler's pdftotext -bbox-layout: each
// line's box in points (a word box is the font's ascent plus descent), its
// page and its words. An independent reader of what the printer produced.

#include <QList>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace talvis::test {

// Pages count from 1, so the size of a line's page is pages[page - 1]; 0 means not set.
struct PdfLine {
    int page = 0;
    QRectF box;
    QString text;
};

struct PdfText {
    QList<QSizeF> pages;
    QList<PdfLine> lines;
    QString error;

    QString all() const
    {
        QStringList out;
        for (const PdfLine &l : lines)
            out << l.text;
        return out.join(u'\n');
    }
    // Looks within one line at a time, so a phrase that wraps is not found. The pointer refers
    // into lines: it is null without a match and must not outlive this PdfText.
    const PdfLine *find(const QString &part) const
    {
        for (const PdfLine &l : lines)
            if (l.text.contains(part))
                return &l;
        return nullptr;
    }
};

inline QString unescapeXml(QString s)
{
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // The ampersand goes last: &amp;lt; stands for the text &lt;, and decoding it earlier would
    // end in a bare <.
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}

inline PdfText readPdfLines(const QString &pdf)
{
    PdfText out;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), pdf, QStringLiteral("-")});
    // The wait also fails when the program could not be started; the message is then just the
    // prefix.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        out.error = QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
        return out;
    }
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    // The lazy (.*?) stops at the first closing tag, so one match cannot swallow several pages;
    // the dot option lets it cross line breaks.
    static const QRegularExpression pageRe(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">(.*?)</page>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression lineRe(
        QStringLiteral(
            "<line xMin=\"([\\d.-]+)\" yMin=\"([\\d.-]+)\" xMax=\"([\\d.-]+)\" yMax=\"([\\d.-]+)\">(.*?)</line>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordRe(QStringLiteral("<word[^>]*>(.*?)</word>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    for (auto pm = pageRe.globalMatch(xml); pm.hasNext();) {
        const auto page = pm.next();
        out.pages.append(QSizeF(page.captured(1).toDouble(), page.captured(2).toDouble()));
        for (auto lm = lineRe.globalMatch(page.captured(3)); lm.hasNext();) {
            const auto line = lm.next();
            QStringList words;
            for (auto wm = wordRe.globalMatch(line.captured(5)); wm.hasNext();)
                words << unescapeXml(wm.next().captured(1));
            const QPointF from(line.captured(1).toDouble(), line.captured(2).toDouble());
            const QPointF to(line.captured(3).toDouble(), line.captured(4).toDouble());
            out.lines.append({int(out.pages.size()), QRectF(from, to), words.join(u' ')});
        }
    }
    return out;
}

} // namespace talvis::test
