/*
 * Runs a socat child process that links two pseudo-terminals and keeps the device end open for
 * writing. The constructor starts socat, waits for both links to appear and then opens one of
 * them; started() is true only when all three steps worked. On destruction the descriptor is
 * closed before socat is killed.
 */
#include "caliper/PtyPair.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace talvis::test {

PtyPair::PtyPair()
{
    const QString port = dir_.filePath(QStringLiteral("caliper-port"));
    const QString device = dir_.filePath(QStringLiteral("caliper-device"));
    socat_.setProgram(QStringLiteral("socat"));
    socat_.setArguments({QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0,link=") + port,
                         QStringLiteral("pty,raw,echo=0,link=") + device});
    socat_.setStandardOutputFile(QProcess::nullDevice());
    socat_.setStandardErrorFile(QProcess::nullDevice());
    socat_.start();
    if (!socat_.waitForStarted(5000))
        return;
    // socat makes the links some time after it has started, so opening the device straight away
    // could find no such path.
    if (!waitUntil([&] { return QFileInfo::exists(port) && QFileInfo::exists(device); }))
        return;
    callerFd_ = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
    started_ = callerFd_ >= 0;
}

PtyPair::~PtyPair()
{
    if (callerFd_ >= 0)
        ::close(callerFd_);
    kill();
}

QString PtyPair::portPath() const { return dir_.filePath(QStringLiteral("caliper-port")); }

bool PtyPair::send(const QByteArray &bytes)
{
    if (callerFd_ < 0)
        return false;
    // A short write counts as failure too; an empty array compares 0 with 0 and succeeds.
    return ::write(callerFd_, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

void PtyPair::kill()
{
    if (socat_.state() == QProcess::NotRunning)
        return;
    socat_.kill();
    socat_.waitForFinished(5000);
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // pred is tested before the deadline, so it gets one chance even with a timeout of 0.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        // qWait processes events, so queued slots that pred depends on can run between two tests
        // of it.
        QTest::qWait(5);
    }
    return true;
}

} // namespace talvis::test
