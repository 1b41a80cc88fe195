#pragma once

#include "platform/Status.h"

#include <QString>
#include <memory>

namespace talvis {
struct AppPaths;
}
namespace talvis::dbf {
class Table;
}

namespace talvis::tool {

// The register table for a command-line tool, opened as the program opens
// its editing cursor. Refused while the program holds the data folder (its
// single-instance lock) and when the data folder does not exist, so a wrong
// setting never leaves a new empty register somewhere else.
Result<std::unique_ptr<dbf::Table>> openRegisterForTool(const AppPaths &paths);

} // namespace talvis::tool
