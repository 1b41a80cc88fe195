#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace talvis::test {

// A pair of connected pseudo-terminals made by socat: the program opens
// portPath(), the test plays the caliper on the other end.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool started() const { return started_; }
    QString portPath() const;
    // Writes bytes into the caliper's end; false when it could not.
    bool send(const QByteArray &bytes);
    // Kills socat at once, as when the device is pulled out.
    void kill();

private:
    QTemporaryDir dir_;
    QProcess socat_;
    int callerFd_ = -1;
    bool started_ = false;
};

// Runs the event loop until pred holds or timeoutMs pass; the result of pred.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace talvis::test
