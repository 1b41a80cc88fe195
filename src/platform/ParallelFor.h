#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace talvis {

// Runs work(i) for every i in [0, count), spread over the machine's cores.
// The calls must not touch each other's data. With little to do, or one
// core, everything runs on the calling thread.
template <typename Work>
void parallelFor(std::size_t count, bool worthThreads, Work &&work)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = worthThreads ? std::min(cores, count) : 1;
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back(run);
    run();
    for (std::thread &t : threads)
        t.join();
}

} // namespace talvis
