#pragma once

#include "platform/Clock.h"

namespace talvis::test {

// A clock that moves only when the test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0))) : now_(std::move(start)) {}
    quint32 ticks() const override { return ticks_; }
    QDateTime now() const override { return now_; }

    void advance(qint64 ms)
    {
        ticks_ += static_cast<quint32>(ms);
        now_ = now_.addMSecs(ms);
    }
    void setNow(const QDateTime &now) { now_ = now; }

private:
    quint32 ticks_ = 100000;
    QDateTime now_;
};

} // namespace talvis::test
