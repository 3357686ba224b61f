#pragma once

// How the C library's heap treats the blocks that pictures pass through.
//
// Every download moves its bytes through blocks of up to a few hundred KiB:
// Qt's network thread reads into one, the event loop hands it to the part
// file, and a worker frees it once it is written and hashed. glibc as it comes
// returns a freed block of 128 KiB or more to the system at once, and gives
// back the free memory at the top of a heap as soon as 128 KiB of it lie
// there. Either way the next block is new memory, which the kernel zeroes one
// page at a time: a batch of 1 GiB cost about 115,000 page faults and a fifth
// of the program's CPU.
class HeapSettings
{
public:
    // Keeps up to KEPT_FREE_BYTES of freed memory at the top of each heap for
    // the next blocks, and takes only blocks of DIRECT_BLOCK_BYTES or more
    // straight from the system. Called first thing in main(), before any
    // thread starts. Does nothing where the C library is not glibc.
    static void keepFreedMemory();

    // About a batch's bytes in flight: six downloads, each up to 2 MiB ahead
    // of its part file, and the network layer's buffers.
    static constexpr int KEPT_FREE_BYTES = 16 * 1024 * 1024;
    // Above any block a transfer passes through, below a whole picture.
    static constexpr int DIRECT_BLOCK_BYTES = 1024 * 1024;
};
