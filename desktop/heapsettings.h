#pragma once

// How the C library's heap treats the blocks that pictures pass through, so
// that each block is not fresh memory the kernel must zero. Why:
// docs/architecture.md, "The heap".
class HeapSettings
{
public:
    // Called first thing in main(), before any thread starts; does nothing
    // where the C library is not glibc.
    static void keepFreedMemory();

    // About a batch's bytes in flight: six downloads, each up to 2 MiB ahead
    // of its part file, and the network layer's buffers.
    static constexpr int KEPT_FREE_BYTES = 16 * 1024 * 1024;
    // Above any block a transfer passes through, below a whole picture.
    static constexpr int DIRECT_BLOCK_BYTES = 1024 * 1024;
};
