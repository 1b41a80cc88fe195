#include "platform/FileCommit.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <unistd.h>

namespace talvis {

QString writeFailureReason(const QFileDevice &file)
{
    return errno != 0 ? describeLastSystemError() : file.errorString();
}

QString commitToDisk(QSaveFile &file)
{
    errno = 0;
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        const QString reason = writeFailureReason(file);
        file.cancelWriting();
        return reason;
    }
    errno = 0;
    if (!file.commit())
        return writeFailureReason(file);
    return QString();
}

} // namespace talvis
