#pragma once

#include <QtGlobal>

// The records of a table in one block of memory that grows in place. The
// block comes straight from the system and is remapped when it grows, so
// adding records never holds two copies of a large table at once (a plain
// growing array copies into a new block), and it is backed by large pages
// where the system allows, which makes filling it at open much cheaper.
namespace talvis::dbf {

class RecordArea {
public:
    RecordArea() = default;
    ~RecordArea();
    RecordArea(const RecordArea &) = delete;
    RecordArea &operator=(const RecordArea &) = delete;

    const char *data() const { return data_; }
    char *data() { return data_; }
    qsizetype size() const { return size_; }

    // New bytes are zero. False when the memory cannot be had; nothing changes then.
    bool resize(qsizetype size);
    bool append(const char *bytes, qsizetype count);
    void clear();

private:
    bool reserve(qsizetype capacity);

    char *data_ = nullptr;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};

} // namespace talvis::dbf
