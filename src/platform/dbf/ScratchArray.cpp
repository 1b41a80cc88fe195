#include "platform/dbf/ScratchArray.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace talvis::dbf::scratch {

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kWorthLargePages = kLargePage / 8;

std::size_t roundUp(std::size_t n) { return (n + kLargePage - 1) / kLargePage * kLargePage; }

} // namespace

Block take(std::size_t bytes)
{
    if (bytes < kWorthLargePages)
        return {::operator new(bytes == 0 ? 1 : bytes), 0};
    // Large pages must begin on a large-page boundary: the address space
    // asked for has one large page to spare, and the spare ends go back.
    const std::size_t wanted = roundUp(bytes);
    const std::size_t asked = wanted + kLargePage;
    void *reserved = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::size_t lead = (kLargePage - start % kLargePage) % kLargePage;
    if (lead > 0)
        munmap(reserved, lead);
    munmap(static_cast<char *>(reserved) + lead + wanted, kLargePage - lead);
    void *block = static_cast<char *>(reserved) + lead;
    madvise(block, wanted, MADV_HUGEPAGE); // advice only: small pages serve as well
    return {block, wanted};
}

void giveBack(Block block) noexcept
{
    if (block.mappedBytes > 0)
        munmap(block.data, block.mappedBytes);
    else
        ::operator delete(block.data);
}

} // namespace talvis::dbf::scratch
