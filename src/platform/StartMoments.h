#pragma once

#include <QByteArray>
#include <QString>

// The lines of a start report (see app/StartReport.h): "NAME VALUE" appended
// to a file, with the moments on the clock a measuring process reads too.
// Kept apart from the program's window so the speed measurements' floor, a
// bare window under bench/, reports its start the same way.
namespace talvis::startmoments {

// The system's monotonic clock in nanoseconds: the clock of Python's
// time.monotonic_ns(), so a measuring process can subtract the moment it
// started the program.
qint64 monotonicNs();

// The process's peak resident size in bytes, or -1.
qint64 peakResidentBytes();

// Appends "name value\n" to file. A line that cannot be written is reported
// on standard error; the caller goes on.
void append(const QString &file, const char *name, qint64 value);

} // namespace talvis::startmoments
