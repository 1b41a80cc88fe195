#pragma once

#include <QString>
#include <memory>

namespace talvis {

// Starts opening the register in dataFolder ahead of openAppTables(), so its
// check of every record runs while the caller builds the window (see
// dbf::openAhead()). Keep the hold until openAppTables() has run.
std::shared_ptr<const void> openRegisterAhead(const QString &dataFolder);

} // namespace talvis
