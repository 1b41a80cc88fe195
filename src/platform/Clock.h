#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace talvis {

// The one source of time in the program: a millisecond tick counter and the
// local date-time. Windows and logic take a Clock so tests can move time by
// hand instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed point; never decreases.
    virtual quint32 ticks() const = 0;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    quint32 ticks() const override;
    QDateTime now() const override;

private:
    qint64 origin_;
};

// The process-wide clock used by production code; tests construct objects
// with their own clock instead of touching this.
Clock &systemClock();

} // namespace talvis
