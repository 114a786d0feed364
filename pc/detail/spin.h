// Looking again for a short while before sleeping: on a virtual machine a thread woken from
// sleep takes some tens of microseconds to run again, often longer than what it waits for.
// Only where cores are to spare: the looking keeps one busy.
#pragma once

#include <chrono>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc::detail {

// Whether `ready()` held within `spin` (it is asked until then, the clock now and then).
template <class Ready>
bool spin_until(Ready ready, std::chrono::nanoseconds spin) {
    if (spin.count() <= 0) return ready();
    const auto until = std::chrono::steady_clock::now() + spin;
    for (unsigned n = 1; !ready(); ++n) {
#if defined(__SSE2__)
        _mm_pause();
#endif
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
    return true;
}

}  // namespace pc::detail
