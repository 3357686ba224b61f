#pragma once

#include <cstddef>
#include <cstdint>

// As md5CompressAvx2, with AVX-512's rotation and three-input logic on the
// same 256-bit registers: each step of MD5 waits on fewer operations. Only
// to be called where the processor has AVX-512F and AVX-512VL.
void md5CompressAvx512(uint32_t *const states[8], const unsigned char *const blocks[8], size_t count);
