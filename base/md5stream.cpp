/*
 * Computes MD5 in its own code so that several streams can be hashed side by side with SIMD. Each
 * Md5Stream keeps four state words, a total byte length and a carry of less than one block.
 * addData compresses whole 64-byte blocks one at a time. addSideBySide gives each feed a Cursor
 * and fills up to width lanes. In each round every lane supplies its stream's next block, and
 * compressLanes runs them through the AVX2, SSE2 or scalar compression. hexResult pads a copy of
 * the stream and reads out the digest.
 */
#include "base/md5stream.h"

#include "base/md5rounds.h"
#ifdef ZAMTU_MD5_AVX2
#include "base/md5avx2.h"
#endif

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include "base/md5transpose.h"
#endif

namespace {

const int MAX_LANES = 8;
const int SSE2_LANES = 4;
// Leaves 8 bytes at the end of the 64-byte block for the bit length.
const int LENGTH_OFFSET = 56; // where the message length goes in the last block

// Supplies the operations md5rounds::compress is templated on. Sse2Ops offers the same names, so
// one round template serves both.
struct ScalarOps
{
    using V = uint32_t;
    static V add(V a, V b) { return a + b; }
    static V band(V a, V b) { return a & b; }
    static V bor(V a, V b) { return a | b; }
    static V bxor(V a, V b) { return a ^ b; }
    static V bnot(V a) { return ~a; }
    static V set1(uint32_t k) { return k; }
    template <int S>
    static V rotl(V x)
    {
        return (x << S) | (x >> (32 - S));
    }
};

void compressOne(uint32_t *state, const uchar *block)
{
    uint32_t m[16];
    // MD5 reads its sixteen words little-endian whatever the host's byte order.
    for (int w = 0; w < 16; ++w)
        m[w] = qFromLittleEndian<quint32>(block + 4 * w);
    md5rounds::compress<ScalarOps>(state, m);
}

#ifdef __SSE2__
struct Sse2Ops
{
    using V = __m128i;
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V band(V a, V b) { return _mm_and_si128(a, b); }
    static V bor(V a, V b) { return _mm_or_si128(a, b); }
    static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
    static V bnot(V a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
    static V set1(uint32_t k) { return _mm_set1_epi32(int(k)); }
    template <int S>
    static V rotl(V x)
    {
        return _mm_or_si128(_mm_slli_epi32(x, S), _mm_srli_epi32(x, 32 - S));
    }
};

// Four blocks of four streams; x86 is little-endian, so the words load as they are.
void compressFour(uint32_t *const states[4], const uchar *const blocks[4])
{
    __m128i m[16];
    for (int q = 0; q < 4; ++q)
        transposeWords4(blocks, q, m + 4 * q);
    __m128i state[4];
    for (int i = 0; i < 4; ++i)
        state[i] = _mm_set_epi32(int(states[3][i]), int(states[2][i]), int(states[1][i]), int(states[0][i]));
    md5rounds::compress<Sse2Ops>(state, m);
    alignas(16) uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        // words is 16-byte aligned because _mm_store_si128 requires it. Each vector is then split
        // back into the four streams.
        _mm_store_si128(reinterpret_cast<__m128i *>(words), state[i]);
        for (int lane = 0; lane < 4; ++lane)
            states[lane][i] = words[lane];
    }
}
#endif

int widestLanes()
{
#ifdef ZAMTU_MD5_AVX2
    // A runtime check: the AVX2 code is built in, but it runs only on a processor that reports
    // AVX2.
    if (__builtin_cpu_supports("avx2"))
        return MAX_LANES;
#endif
#ifdef __SSE2__
    // SSE2 is decided at compile time, so no runtime check is made.
    return SSE2_LANES;
#else
    return 1;
#endif
}

// The blocks of up to MAX_LANES streams, compressed with as few calls as the
// widths at hand allow; lanes without a stream work on a spare state.
void compressLanes(uint32_t *const states[], const uchar *const blocks[], int count, int width)
{
    // Unused lanes work on a zero block and a scratch state whose result is thrown away.
    static const uchar spareBlock[64] = {};
    uint32_t spareStates[MAX_LANES][4];
    uint32_t *laneStates[MAX_LANES];
    const uchar *laneBlocks[MAX_LANES];
    int done = 0;
    while (done < count) {
        const int left = count - done;
        // Examples: 7 blocks at width 8 take one 8-lane call with one spare lane. 5 at width 4
        // take four lanes, then one scalar call. 3 take a 4-lane call with one spare.
        const int take = left == 1 ? 1 : std::min(left, width > SSE2_LANES && left > SSE2_LANES ? MAX_LANES : SSE2_LANES);
        if (take == 1) {
            compressOne(states[done], blocks[done]);
            ++done;
            continue;
        }
        const int lanes = take > SSE2_LANES ? MAX_LANES : SSE2_LANES;
        for (int lane = 0; lane < lanes; ++lane) {
            laneStates[lane] = lane < take ? states[done + lane] : spareStates[lane];
            laneBlocks[lane] = lane < take ? blocks[done + lane] : spareBlock;
        }
#ifdef ZAMTU_MD5_AVX2
        if (lanes == MAX_LANES)
            md5CompressAvx2(laneStates, laneBlocks);
        else
#endif
#ifdef __SSE2__
            compressFour(laneStates, laneBlocks);
#else
            // Without SSE2, widestLanes gives 1 and the caller passes at most one block, so this
            // loop runs only over the real streams.
            for (int lane = 0; lane < take; ++lane)
                compressOne(laneStates[lane], laneBlocks[lane]);
#endif
        done += take;
    }
}

} // namespace

// Walks one feed a block at a time, the bytes its stream carried first.
struct Md5Stream::Cursor
{
    // The stream's carry supplies the head of the next block, and its state receives the
    // compressed blocks.
    Md5Stream *stream;
    // Borrowed from the Feed, which must outlive the cursor.
    const std::vector<QByteArrayView> *pieces;
    size_t piece = 0;
    qsizetype offset = 0;
    // Holds a block that is assembled from the carry and several pieces.
    uchar joined[BLOCK_BYTES];

    // The next whole block: in place where one piece holds it, joined from
    // pieces otherwise. Nullptr once less than a block is left; that rest is
    // carried by the stream until more follows.
    const uchar *next()
    {
        const std::vector<QByteArrayView> &list = *pieces;
        // Steps past used-up pieces, empty ones included.
        while (piece < list.size() && offset == list[piece].size()) {
            ++piece;
            offset = 0;
        }
        // Fast path: when nothing is carried, the block is used directly from the piece without
        // copying.
        if (stream->carried == 0 && piece < list.size() && list[piece].size() - offset >= BLOCK_BYTES) {
            const auto *block = reinterpret_cast<const uchar *>(list[piece].data()) + offset;
            offset += BLOCK_BYTES;
            return block;
        }
        int filled = stream->carried;
        std::memcpy(joined, stream->carry, size_t(filled));
        while (filled < BLOCK_BYTES && piece < list.size()) {
            const qsizetype take = std::min<qsizetype>(BLOCK_BYTES - filled, list[piece].size() - offset);
            std::memcpy(joined + filled, list[piece].data() + offset, size_t(take));
            filled += int(take);
            offset += take;
            if (offset == list[piece].size()) {
                ++piece;
                offset = 0;
            }
        }
        if (filled == BLOCK_BYTES) {
            stream->carried = 0;
            return joined;
        }
        // Example: with 10 carried bytes and pieces of 30 and 20, only 60 bytes fill; they go back
        // into the carry for a later addData or hexResult.
        std::memcpy(stream->carry, joined, size_t(filled));
        stream->carried = filled;
        return nullptr;
    }
};

Md5Stream::Md5Stream()
{
    reset();
}

void Md5Stream::reset()
{
    std::copy(std::begin(md5rounds::Constants::INITIAL), std::end(md5rounds::Constants::INITIAL), state);
    length = 0;
    carried = 0;
}

void Md5Stream::addData(QByteArrayView bytes)
{
    // An empty view may point nowhere, and memcpy must not be handed that.
    if (bytes.isEmpty())
        return;
    // The length counts every byte at once, including bytes that only enter the carry.
    length += quint64(bytes.size());
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype left = bytes.size();
    // The carry is topped up first so the bytes stay in order.
    if (carried > 0) {
        const qsizetype take = std::min<qsizetype>(BLOCK_BYTES - carried, left);
        std::memcpy(carry + carried, data, size_t(take));
        carried += int(take);
        data += take;
        left -= take;
        if (carried < BLOCK_BYTES)
            return;
        compressOne(state, carry);
        carried = 0;
    }
    // The remaining whole blocks are compressed straight from the input without copying.
    for (; left >= BLOCK_BYTES; left -= BLOCK_BYTES, data += BLOCK_BYTES)
        compressOne(state, data);
    // Fewer than 64 bytes remain here.
    std::memcpy(carry, data, size_t(left));
    carried = int(left);
}

int Md5Stream::lanes()
{
    // Computed once, on first use.
    static const int width = widestLanes();
    return width;
}

void Md5Stream::addSideBySide(std::vector<Feed> &feeds, int width)
{
    // A single feed has no lane to share, so plain addData is used.
    if (feeds.size() == 1) {
        for (const QByteArrayView piece : feeds.front().pieces)
            feeds.front().stream->addData(piece);
        return;
    }
    std::vector<Cursor> cursors;
    cursors.reserve(feeds.size());
    for (Feed &feed : feeds) {
        // Lengths are added up front because Cursor only moves bytes and never updates length.
        for (const QByteArrayView piece : feed.pieces)
            feed.stream->length += quint64(piece.size());
        cursors.push_back(Cursor{feed.stream, &feed.pieces, 0, 0, {}});
    }
    // Clamped to between 1 and what the processor allows.
    width = qBound(1, width, lanes());
    Cursor *lane[MAX_LANES] = {};
    size_t nextCursor = 0;
    uint32_t *states[MAX_LANES];
    const uchar *blocks[MAX_LANES];
    for (;;) {
        // Every lane takes its stream's next block; a stream with none left
        // makes way for the next one waiting.
        int count = 0;
        for (int slot = 0; slot < width; ++slot) {
            for (;;) {
                if (!lane[slot]) {
                    if (nextCursor == cursors.size())
                        break;
                    // A free slot takes the next waiting cursor.
                    lane[slot] = &cursors[nextCursor++];
                }
                if (const uchar *block = lane[slot]->next()) {
                    states[count] = lane[slot]->stream->state;
                    blocks[count] = block;
                    ++count;
                    break;
                }
                // The cursor is used up, so its slot tries the next waiting cursor in the same
                // round.
                lane[slot] = nullptr;
            }
        }
        // No lane produced a block: every stream's remainder now sits in its carry.
        if (count == 0)
            return;
        compressLanes(states, blocks, count, width);
    }
}

QString Md5Stream::hexResult() const
{
    // Finished on a copy: this one may take more bytes.
    Md5Stream last = *this;
    // The first padding byte is 0x80 and the rest are zero.
    uchar padding[2 * BLOCK_BYTES] = {0x80};
    // Example: 10 carried bytes give padded = 46, so 10 + 46 + 8 = 64, one block. 60 carried bytes
    // give padded = 60, so 60 + 60 + 8 = 128, two blocks.
    const int padded = (carried < LENGTH_OFFSET ? LENGTH_OFFSET : BLOCK_BYTES + LENGTH_OFFSET) - carried;
    // The message length in bits, little-endian, written before addData raises the copy's length.
    qToLittleEndian<quint64>(length * 8, padding + padded);
    last.addData(QByteArrayView(padding, padded + 8));
    uchar digest[16];
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(last.state[i], digest + 4 * i);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}
