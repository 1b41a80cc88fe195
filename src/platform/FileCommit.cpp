/*
 * Writes bytes at given file offsets until all are out, and finishes a QSaveFile in checked steps.
 * An empty text means success throughout. Reasons travel through errno, so commitToDisk clears it
 * before each step and reads it before any clean-up call.
 */
#include "platform/FileCommit.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace talvis {

QString writeAllAt(int fd, qint64 offset, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes makes no progress and sets no errno; it is reported as a full disk
        // instead of looping for ever.
        if (n <= 0)
            return n == 0 ? describeSystemError(ENOSPC) : describeLastSystemError();
        done += n;
    }
    return QString();
}

QString writeAllAt(int fd, qint64 offset, QByteArrayView bytes, QByteArrayView more)
{
    iovec pieces[2] = {{const_cast<char *>(bytes.data()), size_t(bytes.size())},
                       {const_cast<char *>(more.data()), size_t(more.size())}};
    const qsizetype total = bytes.size() + more.size();
    qsizetype done = 0;
    while (done < total) {
        const ssize_t n = ::pwritev(fd, pieces, 2, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? describeSystemError(ENOSPC) : describeLastSystemError();
        done += n;
        // What is left of the pieces after a short write.
        for (qsizetype left = n; iovec & piece : pieces) {
            // With pieces of 10 and 20 bytes and n = 14, the first is used up and the second loses
            // 4, so the next call writes 16 bytes at offset + 14.
            const qsizetype taken = qMin(left, qsizetype(piece.iov_len));
            piece.iov_base = static_cast<char *>(piece.iov_base) + taken;
            piece.iov_len -= size_t(taken);
            left -= taken;
        }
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
