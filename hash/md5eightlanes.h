#pragma once

// Eight MD5 streams in 256-bit registers: AVX2's word operations and the
// compression of a run of blocks per stream. In an unnamed namespace on
// purpose (docs/architecture.md, "MD5 side by side").

#include "hash/md5rounds.h"
#include "hash/md5transpose.h"

#include <cstddef>
#include <immintrin.h>

namespace {

struct Avx2Ops
{
    using V = __m256i;
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V band(V a, V b) { return _mm256_and_si256(a, b); }
    static V bor(V a, V b) { return _mm256_or_si256(a, b); }
    static V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V bnot(V a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
    static V set1(uint32_t k) { return _mm256_set1_epi32(int(k)); }
    template <int S>
    static V rotl(V x)
    {
        return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
    }
};

// Each stream's run of count blocks that follow each other from blocks[i]
// (a lane whose blocks[i] is nullptr as LaneRun says).
template <typename Ops>
inline void compressEightLanes(uint32_t *const states[8], const unsigned char *const blocks[8], size_t count)
{
    LaneRun<8> run(states, blocks);
    // The state stays in the registers for the whole run.
    __m256i state[4];
    for (int i = 0; i < 4; ++i) {
        state[i] = _mm256_set_epi32(int(run.states[7][i]), int(run.states[6][i]), int(run.states[5][i]),
                                    int(run.states[4][i]), int(run.states[3][i]), int(run.states[2][i]),
                                    int(run.states[1][i]), int(run.states[0][i]));
    }
    for (size_t block = 0; block < count; ++block) {
        __m256i m[16];
        for (int q = 0; q < 4; ++q) {
            __m128i low[4];
            __m128i high[4];
            transposeWords4(run.next, q, low);
            transposeWords4(run.next + 4, q, high);
            for (int w = 0; w < 4; ++w)
                m[4 * q + w] = _mm256_inserti128_si256(_mm256_castsi128_si256(low[w]), high[w], 1);
        }
        md5rounds::compress<Ops>(state, m);
        run.advance();
    }
    alignas(32) uint32_t words[8];
    for (int i = 0; i < 4; ++i) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(words), state[i]);
        for (int lane = 0; lane < 8; ++lane)
            run.states[lane][i] = words[lane];
    }
}

} // namespace
