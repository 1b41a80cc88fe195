#include "platform/dbf/RecordArea.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace talvis::dbf {

namespace {

constexpr qsizetype kLargePage = qsizetype(2) << 20;
// A large page is taken whole at its first touch: worth it for areas of two
// large pages or more, such as a list that grows past its first block while
// being filled (its later rows then take one fault per large page instead of
// one per small one). An area that stays within one large page, a short
// list, keeps small pages.
constexpr qsizetype kWorthLargePages = 2 * kLargePage;

qsizetype roundUp(qsizetype n) { return (n + kLargePage - 1) / kLargePage * kLargePage; }

} // namespace

RecordArea::~RecordArea() { clear(); }

bool RecordArea::mapFile(int fd, qint64 offset, qsizetype size)
{
    clear();
    if (fd < 0 || offset < 0 || size <= 0)
        return false;
    const qsizetype page = qsizetype(sysconf(_SC_PAGESIZE));
    const qsizetype fileBytes = ((qsizetype(offset) + size + page - 1) / page) * page;
    // Room for the table to grow by half before it has to move: address
    // space only, no memory is taken until records are written there.
    const qsizetype total = roundUp(fileBytes + qMax(size / 2, kLargePage * 8));
    // The room begins on a large-page boundary and takes large pages: the
    // records appended there then cost one fault per 2 MiB instead of one
    // per 4 KiB, which on a virtual machine made up about half the CPU time
    // of a batch of appends. The address space asked for has a large page to
    // spare, so the room can start at a boundary; the spare ends go back.
    const qsizetype asked = total + kLargePage;
    void *reserved =
        mmap(nullptr, size_t(asked), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return false;
    const auto start = reinterpret_cast<quintptr>(reserved);
    const qsizetype lead = qsizetype((kLargePage - (start + quintptr(fileBytes)) % kLargePage) % kLargePage);
    if (lead > 0)
        munmap(reserved, size_t(lead));
    if (kLargePage - lead > 0)
        munmap(static_cast<char *>(reserved) + lead + total, size_t(kLargePage - lead));
    void *base = static_cast<char *>(reserved) + lead;
    madvise(static_cast<char *>(base) + fileBytes, size_t(total - fileBytes), MADV_HUGEPAGE); // advice only
    // A page read here is entered from the file's cache without a copy (the
    // fault on it enters its neighbours too); it is copied only when written.
    if (mmap(base, size_t(fileBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        munmap(base, size_t(total));
        return false;
    }
    base_ = static_cast<char *>(base);
    baseLength_ = total;
    data_ = base_ + offset;
    size_ = size;
    capacity_ = total - qsizetype(offset);
    return true;
}

void RecordArea::enterMappedPages()
{
#ifdef MADV_POPULATE_READ
    // Entered for reading: the private mapping goes on sharing the file's
    // cache, a page being copied only when written.
    if (base_)
        madvise(base_, size_t(data_ + size_ - base_), MADV_POPULATE_READ);
#endif
}

bool RecordArea::reserve(qsizetype capacity)
{
    if (capacity <= capacity_)
        return true;
    if (base_) {
        // A mapped area cannot be remapped as one block: its bytes move to
        // plain memory once.
        RecordArea plain;
        if (!plain.reserve(capacity))
            return false;
        std::memcpy(plain.data_, data_, size_t(size_));
        plain.size_ = size_;
        clear();
        swap(plain);
        return true;
    }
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
    if (size > size_ && base_)
        std::memset(data_ + size_, 0, size_t(size - size_)); // the file's bytes past the records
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
    if (base_)
        munmap(base_, size_t(baseLength_));
    else if (data_)
        munmap(data_, size_t(capacity_));
    data_ = base_ = nullptr;
    size_ = capacity_ = baseLength_ = 0;
}

} // namespace talvis::dbf
