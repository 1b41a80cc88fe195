#include "shell/AppPaths.h"

#include "platform/Paths.h"

namespace talvis {

QString AppPaths::tableFolder() const
{
    return paths::resolve(programDir, dataDir);
}

QString AppPaths::inWorkingDir(const QString &name) const
{
    return paths::resolve(workingDir, name);
}

} // namespace talvis
