#include "platform/dbf/RecordArea.h"

#include <cstring>
#include <sys/mman.h>

namespace talvis::dbf {

namespace {

constexpr qsizetype kLargePage = qsizetype(2) << 20;
// A large page is taken whole at its first touch: worth it for big areas only.
constexpr qsizetype kWorthLargePages = 8 * kLargePage;

qsizetype roundUp(qsizetype n) { return (n + kLargePage - 1) / kLargePage * kLargePage; }

} // namespace

RecordArea::~RecordArea() { clear(); }

bool RecordArea::reserve(qsizetype capacity)
{
    if (capacity <= capacity_)
        return true;
    const qsizetype wanted = roundUp(qMax(capacity, capacity_ + capacity_ / 2));
    void *block = data_ ? mremap(data_, size_t(capacity_), size_t(wanted), MREMAP_MAYMOVE)
                        : mmap(nullptr, size_t(wanted), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    if (wanted >= kWorthLargePages)
        madvise(block, size_t(wanted), MADV_HUGEPAGE); // advice only: fine to be refused
    data_ = static_cast<char *>(block);
    capacity_ = wanted;
    return true;
}

bool RecordArea::resize(qsizetype size)
{
    if (size > size_ && !reserve(size))
        return false;
    if (size < size_)
        std::memset(data_ + size, 0, size_t(size_ - size)); // read as new bytes if grown again
    size_ = size;
    return true;
}

bool RecordArea::append(const char *bytes, qsizetype count)
{
    if (!reserve(size_ + count))
        return false;
    std::memcpy(data_ + size_, bytes, size_t(count));
    size_ += count;
    return true;
}

void RecordArea::clear()
{
    if (data_)
        munmap(data_, size_t(capacity_));
    data_ = nullptr;
    size_ = capacity_ = 0;
}

} // namespace talvis::dbf
