#pragma once

// Words 4q..4q+3 of four 64-byte blocks turned from one SSE2 register per
// block into one per word, lane i holding block i's. In an unnamed namespace
// on purpose (docs/architecture.md, "MD5 side by side").

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace {

// Where each of N lanes reads its run of blocks and keeps its state. A lane
// given no blocks (nullptr) reads zeros and works on a spare state, so the
// state it was given is neither read nor changed.
template <int N>
struct LaneRun
{
    LaneRun(uint32_t *const givenStates[N], const unsigned char *const blocks[N])
    {
        static const unsigned char zeros[64] = {};
        for (int lane = 0; lane < N; ++lane) {
            states[lane] = blocks[lane] ? givenStates[lane] : spare;
            next[lane] = blocks[lane] ? blocks[lane] : zeros;
            steps[lane] = blocks[lane] ? 64 : 0;
        }
    }
    // On to every lane's next block.
    void advance()
    {
        for (int lane = 0; lane < N; ++lane)
            next[lane] += steps[lane];
    }

    uint32_t spare[4] = {};
    uint32_t *states[N];
    const unsigned char *next[N];
    size_t steps[N];
};

inline void transposeWords4(const unsigned char *const *blocks, int q, __m128i out[4])
{
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[0] + 16 * q));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[1] + 16 * q));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[2] + 16 * q));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks[3] + 16 * q));
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    out[0] = _mm_unpacklo_epi64(t0, t1);
    out[1] = _mm_unpackhi_epi64(t0, t1);
    out[2] = _mm_unpacklo_epi64(t2, t3);
    out[3] = _mm_unpackhi_epi64(t2, t3);
}

} // namespace
