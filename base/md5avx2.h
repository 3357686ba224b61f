#pragma once

#include <cstdint>

// MD5's compression of eight blocks of eight streams at once, in AVX2's
// 256-bit registers; only to be called where the processor has AVX2.
void md5CompressAvx2(uint32_t *const states[8], const unsigned char *const blocks[8]);
