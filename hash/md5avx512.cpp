// Built with AVX-512 switched on: nothing here may run on a processor
// without it, so even the check for it is made elsewhere.
#include "hash/md5avx512.h"

#include "hash/md5eightlanes.h"

namespace {

struct Avx512Ops : Avx2Ops
{
    static constexpr bool TERNARY = true;
    template <int S>
    static V rotl(V x)
    {
        return _mm256_rol_epi32(x, S);
    }
    template <int TABLE>
    static V ternary(V a, V b, V c)
    {
        return _mm256_ternarylogic_epi32(a, b, c, TABLE);
    }
};

} // namespace

void md5CompressAvx512(uint32_t *const states[8], const unsigned char *const blocks[8], size_t count)
{
    compressEightLanes<Avx512Ops>(states, blocks, count);
}
