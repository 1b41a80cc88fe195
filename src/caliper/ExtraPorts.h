#pragma once

#include <QStringList>

class QSettings;

namespace talvis {

class SystemSettings;

// Serial devices the system does not enumerate (pseudo-terminals, rfcomm)
// are named in the system settings value "ExtraPorts": full device paths
// separated by ";".
QStringList parseExtraPorts(const QString &value);
QStringList readExtraPorts(QSettings &systemSettings);
QStringList readExtraPorts(const SystemSettings &systemSettings);
// From the program's system settings.
QStringList readExtraPorts();

// The names the caliper port selector lists: the machine's serial ports as
// the system names them, then the extra ports not already among them.
QStringList caliperPortNames(const QStringList &extraPorts);

} // namespace talvis
