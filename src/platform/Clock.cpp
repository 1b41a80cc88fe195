#include "platform/Clock.h"

#include <QElapsedTimer>

namespace talvis {

namespace {
QElapsedTimer &monotonic()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

SystemClock::SystemClock() : origin_(0) { monotonic(); }

quint32 SystemClock::ticks() const
{
    // Start above zero: 0 means "no time stamp" for callers.
    return static_cast<quint32>(monotonic().elapsed() + 1000);
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace talvis
