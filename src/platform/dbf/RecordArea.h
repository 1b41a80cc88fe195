#pragma once

#include <QtGlobal>
#include <utility>

// The records of a table in one block of memory that grows in place. The
// block comes straight from the system and is remapped when it grows, so
// adding records never holds two copies of a large table at once (a plain
// growing array copies into a new block), and it is backed by large pages
// where the system allows, which makes filling it at open much cheaper.
namespace talvis::dbf {

// Asks for the memory at p to be read into the cache while other work goes
// on: a pass over mapped records otherwise waits on each record in turn.
inline void prefetchForRead(const void *p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

class RecordArea {
public:
    RecordArea() = default;
    ~RecordArea();
    RecordArea(const RecordArea &) = delete;
    RecordArea &operator=(const RecordArea &) = delete;
    RecordArea(RecordArea &&other) noexcept { swap(other); }
    RecordArea &operator=(RecordArea &&other) noexcept
    {
        clear();
        swap(other);
        return *this;
    }

    const char *data() const { return data_; }
    char *data() { return data_; }
    qsizetype size() const { return size_; }

    // New bytes are zero. False when the memory cannot be had; nothing changes then.
    bool resize(qsizetype size);
    // The area becomes size bytes of the file from offset on, mapped
    // privately: nothing is read until used, and what is written here stays
    // here (the file is written on its own). Growing past the room reserved
    // after the file's bytes moves the area to plain memory. False when the
    // file cannot be mapped; the area is then empty.
    bool mapFile(int fd, qint64 offset, qsizetype size);
    // For a pass about to read every record of a mapped area: its pages are
    // entered in one call rather than by a fault for every few of them.
    // Advice only; an area in plain memory has nothing to enter.
    void enterMappedPages();
    bool append(const char *bytes, qsizetype count);
    void clear();

private:
    bool reserve(qsizetype capacity);
    void swap(RecordArea &other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(base_, other.base_);
        std::swap(baseLength_, other.baseLength_);
    }

    char *data_ = nullptr;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
    // Set while the area is mapped from a file: the mapping begins at the
    // file's first page, before data_.
    char *base_ = nullptr;
    qsizetype baseLength_ = 0;
};

// An array of plain values kept the same way, for per-record data that grows
// with the table.
template <typename T>
class MappedArray {
public:
    qsizetype size() const { return bytes_.size() / qsizetype(sizeof(T)); }
    T &operator[](qsizetype i) { return reinterpret_cast<T *>(bytes_.data())[i]; }
    const T &operator[](qsizetype i) const { return reinterpret_cast<const T *>(bytes_.data())[i]; }
    // New values are zero.
    bool resize(qsizetype count) { return bytes_.resize(count * qsizetype(sizeof(T))); }
    void clear() { bytes_.clear(); }

private:
    RecordArea bytes_;
};

} // namespace talvis::dbf
