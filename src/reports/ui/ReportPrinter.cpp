#include "reports/ui/ReportPrinter.h"

#include "platform/Cp1251.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

namespace talvis {

namespace {

// Body text size of a printed page, as a browser prints it.
constexpr qreal kBodyPointSize = 12.0;
// A browser's margins round a printed page; a printer that cannot print as
// near the edge keeps its own.
constexpr qreal kBrowserMarginMm = 19.05;
// The page is laid out in CSS pixels, 96 to the inch, as a browser lays it
// out: fonts in points and the HTML's pixel margins and indents then keep
// their proportions, and the painter scales the whole page to the printer's
// dots. The letters thus have the same size at any printer resolution.
constexpr int kCssDpi = 96;

QPaintDevice &cssPixelSurface()
{
    static QImage surface = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = qRound(kCssDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return surface;
}

} // namespace

QString pageForQtHtml(const QString &page)
{
    QString html = page;
    // A browser reads the entities of the old HTML set without their
    // semicolon, also right before a letter ("&nbspБУДЬТЕ"). Qt's parser
    // needs the semicolon and would print the reference as text.
    static const QRegularExpression bareEntity(QStringLiteral(
        "&(nbsp|amp|AMP|lt|LT|gt|GT|quot|QUOT|copy|COPY|reg|REG|laquo|raquo|shy|deg|middot|para|sect)(?!;)"));
    html.replace(bareEntity, QStringLiteral("&\\1;"));
    // A line height of half the font size makes a browser's heading lines
    // smaller than their letters; on paper a wrapped heading would overlap
    // itself. Lines keep their natural height.
    // Only inside style blocks: a name on the page may hold the same words.
    static const QRegularExpression styleBlock(QStringLiteral("<style[^>]*>.*?</style>"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression lineHeight(QStringLiteral("line-height\\s*:\\s*[^;}]*;?"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype done = 0;
    for (auto it = styleBlock.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch style = it.next();
        out += QStringView(html).mid(done, style.capturedStart() - done);
        out += style.captured().remove(lineHeight);
        done = style.capturedEnd();
    }
    out += QStringView(html).mid(done);
    return out;
}

void layoutReportPage(const QByteArray &page, QPrinter &printer, QTextDocument &document)
{
    const QMarginsF own = printer.pageLayout().margins(QPageLayout::Millimeter);
    printer.setPageMargins(QMarginsF(qMax(own.left(), kBrowserMarginMm), qMax(own.top(), kBrowserMarginMm),
                                     qMax(own.right(), kBrowserMarginMm), qMax(own.bottom(), kBrowserMarginMm)),
                           QPageLayout::Millimeter);
    document.documentLayout()->setPaintDevice(&cssPixelSurface());
    // Unhinted widths, so that lines break alike on paper and on screen.
    document.setUseDesignMetrics(true);
    QFont font = QGuiApplication::font();
    font.setPointSizeF(kBodyPointSize);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(pageForQtHtml(cp1251::decode(page)));
    const QSizeF points = printer.pageLayout().paintRect(QPageLayout::Point).size();
    document.setPageSize(points * (kCssDpi / 72.0));
}

void printReportPage(const QByteArray &page, QPrinter &printer)
{
    QTextDocument document;
    layoutReportPage(page, printer, document);
    QPainter painter(&printer);
    if (!painter.isActive())
        return;
    // The painter starts at the paint rectangle's corner; CSS pixels are
    // scaled to printer dots, and each further page moves the document up by
    // one page height.
    painter.scale(printer.logicalDpiX() / qreal(kCssDpi), printer.logicalDpiY() / qreal(kCssDpi));
    const QSizeF pageSize = document.pageSize();
    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !printer.newPage())
            return;
        painter.save();
        painter.translate(0, -i * pageSize.height());
        document.drawContents(&painter, QRectF(QPointF(0, i * pageSize.height()), pageSize));
        painter.restore();
    }
}

} // namespace talvis
