#pragma once

#include <QByteArray>

class QPrinter;

namespace talvis {

// Renders a report page (Windows-1251 HTML) and prints it on printer, with no
// page header or footer. The system's default printer is left alone.
void printReportPage(const QByteArray &page, QPrinter &printer);

} // namespace talvis
