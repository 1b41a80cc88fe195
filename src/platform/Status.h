#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace talvis {

// Outcome of an operation that can fail: ok, or a message for the user
// (Russian, naming the file or value concerned).
class [[nodiscard]] Status {
public:
    Status() = default;
    static Status success() { return {}; }
    static Status failure(QString message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const QString &message() const { return message_; }

private:
    explicit Status(QString message) : failed_(true), message_(std::move(message)) {}
    bool failed_ = false;
    QString message_;
};

// A value or the reason there is none.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *value_; }
    T &value() & { return *value_; }
    T &&value() && { return std::move(*value_); }
    const T *operator->() const { return &*value_; }
    T *operator->() { return &*value_; }
    const Status &status() const { return status_; }
    const QString &message() const { return status_.message(); }

private:
    std::optional<T> value_;
    Status status_;
};

} // namespace talvis
