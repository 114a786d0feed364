// The largest |x| of some samples, four at a time. The samples must hold no NaN (the front end
// takes them out at its input); the maximum of the rest is the same whatever the order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc::detail::front_end {

// 0 for no samples.
inline float peak_of(std::span<const float> x) {
    float top = 0.0f;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (x.size() >= 4) {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 m = _mm_setzero_ps();
        for (; i + 4 <= x.size(); i += 4)
            m = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x.data() + i), magnitude), m);
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, m);
        for (const float v : lanes) top = std::max(top, v);
    }
#endif
    for (; i < x.size(); ++i) top = std::max(top, std::fabs(x[i]));
    return top;
}

// Maxima of magnitudes may also be taken on the bits: floats without sign order as integers,
// and an integer maximum vectorises in a loop that does more than take the maximum.
inline std::int32_t bits_of(float v) {
    std::int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline float float_of(std::int32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace pc::detail::front_end
