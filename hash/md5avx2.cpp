// Built with AVX2 switched on: nothing here may run on a processor without
// it, so even the check for it is made elsewhere.
#include "hash/md5avx2.h"

#include "hash/md5eightlanes.h"

void md5CompressAvx2(uint32_t *const states[8], const unsigned char *const blocks[8], size_t count)
{
    compressEightLanes<Avx2Ops>(states, blocks, count);
}
