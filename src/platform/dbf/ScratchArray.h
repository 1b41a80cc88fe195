#pragma once

#include <cstddef>
#include <span>

// The temporary arrays of a tag build (a sort's entries, its spare copy)
// are fresh memory at every build, and on a virtual machine each small page
// of it costs a fault at its first touch: about 3 ms for the 1.2 MB of
// entries of 100 000 records, more than the sort that fills them. An array
// of an eighth of a large page or more is therefore taken as whole large pages,
// entered at one fault each; a smaller one comes from the heap.
namespace talvis::dbf {

namespace scratch {

struct Block {
    void *data = nullptr;
    std::size_t mappedBytes = 0; // 0: from the heap
};

// Throws std::bad_alloc when the memory cannot be had.
Block take(std::size_t bytes);
void giveBack(Block block) noexcept;

} // namespace scratch

// An array of count values left as they are found (not zeroed).
template <typename T>
class ScratchArray {
public:
    explicit ScratchArray(std::size_t count) : block_(scratch::take(count * sizeof(T))), count_(count) {}
    ~ScratchArray() { scratch::giveBack(block_); }
    ScratchArray(const ScratchArray &) = delete;
    ScratchArray &operator=(const ScratchArray &) = delete;

    T *data() { return static_cast<T *>(block_.data); }
    T &operator[](std::size_t i) { return data()[i]; }
    std::span<T> span() { return {data(), count_}; }
    std::size_t size() const { return count_; }

private:
    scratch::Block block_;
    std::size_t count_;
};

} // namespace talvis::dbf
