#pragma once

#include <QStringList>

namespace talvis {

class SystemSettings;

// Serial devices the system does not enumerate (pseudo-terminals, rfcomm)
// are named in the system settings value "ExtraPorts": full device paths
// separated by ";".
QStringList parseExtraPorts(const QString &value);
QStringList readExtraPorts(const SystemSettings &systemSettings);

// The names the caliper port selector lists: the machine's serial ports as
// the system names them, then the extra ports not already among them.
QStringList caliperPortNames(const QStringList &extraPorts);

} // namespace talvis
