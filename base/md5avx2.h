#pragma once

#include <cstdint>

// MD5's compression of eight blocks of eight streams at once, in AVX2's
// 256-bit registers; only to be called where md5Avx2Usable() is true.
bool md5Avx2Usable();
void md5CompressAvx2(uint32_t *const states[8], const unsigned char *const blocks[8]);
