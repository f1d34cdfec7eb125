// What the kernel's tables and attributes share: the clock of the file system's
// changes and a loop shared among a few threads.
#pragma once
#include <sched.h>
#include <signal.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace dosi {

inline long long nowns() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline long long tsns(const struct timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A change less than this long before a read may hide another one in the same tick of
// the file system's clock: such a table is read again the next time.
inline const long long kRacyNs = 100000000LL;

// Run fn(i) for every i below n; a long run is shared among a few threads, which end
// before this returns (signals stay with the program's own thread).
template <class F>
inline void parallelfor(size_t n, F fn) {
    const size_t kChunk = 128;
    static const unsigned k = [] {
        cpu_set_t set;
        int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        return static_cast<unsigned>(std::clamp(n, 1, 8));
    }();
    if (n < 4 * kChunk || k < 2) {
        for (size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            size_t b = next.fetch_add(kChunk);
            if (b >= n)
                return;
            for (size_t i = b; i < std::min(n, b + kChunk); ++i)
                fn(i);
        }
    };
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::vector<std::thread> helpers;
    try {
        for (unsigned j = 1; j < k; ++j)
            helpers.emplace_back(work);
    } catch (...) {
        // no more threads to be had: the ones there are (and this one) do the rest
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    work();
    for (std::thread& h : helpers)
        h.join();
}

}  // namespace dosi
