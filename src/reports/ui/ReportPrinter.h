#pragma once

#include <QByteArray>
#include <QString>

class QPrinter;
class QTextDocument;

namespace talvis {

// The composed page as Qt's HTML subset must be given it to show what a
// browser shows: entities written without their closing semicolon ("&nbsp")
// gain it, and the style block's line height, which would let a heading's
// glyphs run into the next line, is dropped (lines keep their natural
// height). Everything else is passed on as composed.
QString pageForQtHtml(const QString &page);

// Lays the page (Windows-1251 HTML) out on printer's page in points: body
// text at 12 pt, headings in their usual proportion, the printer's paper and
// margins. The letters have the same size whatever resolution the printer
// reports. document is left holding the laid-out page.
void layoutReportPage(const QByteArray &page, QPrinter &printer, QTextDocument &document);

// Renders a report page and prints it on printer, with no page header or
// footer. The system's default printer is left alone.
void printReportPage(const QByteArray &page, QPrinter &printer);

} // namespace talvis
