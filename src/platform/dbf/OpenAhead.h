#pragma once

#include "platform/dbf/Layout.h"

#include <QString>
#include <memory>

namespace talvis::dbf {

// Starts reading folder/def.fileName for a Table::open() soon to come, and
// checks its memo references on a worker thread meanwhile, so that the
// pass over every record runs while the caller does other work. That open
// ends the work and refuses a damaged file as it would have anyway. The
// file stays ready while the returned hold lives; null when there is
// nothing to start (the file is open already, missing or unreadable: the
// open then does it all and reports what it finds).
std::shared_ptr<const void> openAhead(const QString &folder, const TableDef &def);

} // namespace talvis::dbf
