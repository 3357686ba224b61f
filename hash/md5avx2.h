#pragma once

#include <cstddef>
#include <cstdint>

// MD5's compression of eight streams at once, in AVX2's 256-bit registers:
// each stream's run of count blocks that follow each other from blocks[i]
// (a lane whose blocks[i] is nullptr works on zeros, its state unread and
// unchanged). Only to be called where the processor has AVX2.
void md5CompressAvx2(uint32_t *const states[8], const unsigned char *const blocks[8], size_t count);
