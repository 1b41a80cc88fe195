#pragma once

// What a person holding the printed report would complain about, read from
// the PDF by poppler. Shared by the printer tests and the locale runs.

#include "PdfLines.h"

#include <QStringList>

namespace talvis::test {

inline QString describe(const PdfLine &l)
{
    return QStringLiteral("\"%1\" (%2 pt high at y %3)")
        .arg(l.text)
        .arg(l.box.height(), 0, 'f', 1)
        .arg(l.box.top(), 0, 'f', 1);
}

// Empty when the page is one real-size page: the 12 pt heading "Отчет за …"
// 10 to 16 pt high, no line lower than 10 pt, the closing wish the tallest
// line, no two lines overlapping, no entity or time-zone name left as text,
// and the text spanning at least half of the page's width.
inline QStringList reportPageProblems(const PdfText &pdf)
{
    QStringList problems;
    if (!pdf.error.isEmpty())
        return {pdf.error};
    if (pdf.pages.size() != 1)
        problems << QStringLiteral("%1 pages").arg(pdf.pages.size());
    if (pdf.lines.isEmpty())
        return problems << QStringLiteral("no text");

    const PdfLine *heading = pdf.find(QStringLiteral("Отчет за "));
    if (!heading)
        problems << QStringLiteral("no heading \"Отчет за\"");
    else if (heading->box.height() < 10 || heading->box.height() > 16)
        problems << QStringLiteral("heading ") + describe(*heading);
    for (const PdfLine &l : pdf.lines)
        if (l.box.height() < 10)
            problems << QStringLiteral("line lower than 10 pt: ") + describe(l);

    const PdfLine *wish = pdf.find(QStringLiteral("БУДЬТЕ ЗДОРОВЫ!"));
    if (!wish) {
        problems << QStringLiteral("no \"БУДЬТЕ ЗДОРОВЫ!\"");
    } else {
        for (const PdfLine &l : pdf.lines)
            if (&l != wish && l.box.height() >= wish->box.height())
                problems << QStringLiteral("as tall as the closing wish: ") + describe(l);
    }

    for (qsizetype i = 0; i < pdf.lines.size(); ++i)
        for (qsizetype j = i + 1; j < pdf.lines.size(); ++j) {
            const PdfLine &a = pdf.lines[i];
            const PdfLine &b = pdf.lines[j];
            const QRectF common = a.box.intersected(b.box);
            if (a.page == b.page && common.width() > 0.1 && common.height() > 0.1)
                problems << QStringLiteral("overlap: ") + describe(a) + QStringLiteral(" and ") + describe(b);
        }

    const QString text = pdf.all();
    for (const QString &bad : {QStringLiteral("&nbsp"), QStringLiteral("nbsp"), QStringLiteral("UTC")})
        if (text.contains(bad))
            problems << QStringLiteral("the page shows \"%1\"").arg(bad);

    qreal left = pdf.lines.first().box.left();
    qreal right = pdf.lines.first().box.right();
    for (const PdfLine &l : pdf.lines) {
        left = qMin(left, l.box.left());
        right = qMax(right, l.box.right());
    }
    if (!pdf.pages.isEmpty() && right - left < pdf.pages.first().width() / 2)
        problems << QStringLiteral("text spans only %1 of %2 pt").arg(right - left).arg(pdf.pages.first().width());
    return problems;
}

} // namespace talvis::test
