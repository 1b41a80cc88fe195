#include "reports/ui/ReportPrinter.h"

#include "platform/Cp1251.h"

#include <QPrinter>
#include <QTextDocument>

namespace talvis {

void printReportPage(const QByteArray &page, QPrinter &printer)
{
    QTextDocument document;
    document.setHtml(cp1251::decode(page));
    // A document with a page size of its own prints without the page numbers
    // QTextDocument adds otherwise.
    document.setPageSize(printer.pageLayout().paintRectPixels(printer.resolution()).size());
    document.print(&printer);
}

} // namespace talvis
