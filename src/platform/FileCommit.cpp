#include "platform/FileCommit.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <unistd.h>

namespace talvis {

QString writeAllAt(int fd, qint64 offset, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? describeSystemError(ENOSPC) : describeLastSystemError();
        done += n;
    }
    return QString();
}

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
