#pragma once

#include "platform/Status.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace talvis {

class Clock;

// What the measurement report shows.
struct ReportInputs {
    QString titleName;     // name of the working list's current row
    QString institution;   // the settings page's institution name
    QString patientName;   // FIO of the selected patient
    QString birthDateText; // in the program's short date format
    QString sexField;      // SEX as stored: exactly "м" is male
    QString fatPercent;    // as the measurement grid shows it
    QString conclusion;
    QDateTime printedAt;
};

// The report page as the pieces it is made of, in order. The inserted values
// are HTML-escaped so that a name such as "<Ли> & Ян" prints as typed.
QStringList reportPieces(const ReportInputs &inputs);
QString reportPage(const ReportInputs &inputs);
// The page as handed to the renderer: Windows-1251 followed by CR LF.
QByteArray reportBytes(const ReportInputs &inputs);
QString sexWord(const QString &sexField);

} // namespace talvis
