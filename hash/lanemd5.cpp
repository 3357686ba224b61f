#include "hash/lanemd5.h"

#include "hash/md5rounds.h"
#ifdef ZAMTU_MD5_AVX2
#include "hash/md5avx2.h"
#include "hash/md5avx512.h"
#endif

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include "hash/md5transpose.h"
#endif

namespace {

const int MAX_LANES = 8;
const int SSE2_LANES = 4;
const int LENGTH_OFFSET = 56; // where the message length goes in the last block
const int MD5_BLOCK_BYTES = 64;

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

// count blocks that follow each other from blocks.
void compressOne(uint32_t *state, const uchar *blocks, size_t count = 1)
{
    for (size_t block = 0; block < count; ++block, blocks += MD5_BLOCK_BYTES) {
        uint32_t m[16];
        for (int w = 0; w < 16; ++w)
            m[w] = qFromLittleEndian<quint32>(blocks + 4 * w);
        md5rounds::compress<ScalarOps>(state, m);
    }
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

// Four streams' runs of count blocks, as md5CompressAvx2 takes eight; x86 is
// little-endian, so the words load as they are.
void compressFour(uint32_t *const states[4], const uchar *const blocks[4], size_t count)
{
    LaneRun<4> run(states, blocks);
    __m128i state[4];
    for (int i = 0; i < 4; ++i)
        state[i] = _mm_set_epi32(int(run.states[3][i]), int(run.states[2][i]), int(run.states[1][i]),
                                 int(run.states[0][i]));
    for (size_t block = 0; block < count; ++block) {
        __m128i m[16];
        for (int q = 0; q < 4; ++q)
            transposeWords4(run.next, q, m + 4 * q);
        md5rounds::compress<Sse2Ops>(state, m);
        run.advance();
    }
    alignas(16) uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i *>(words), state[i]);
        for (int lane = 0; lane < 4; ++lane)
            run.states[lane][i] = words[lane];
    }
}
#endif

std::vector<LaneMd5::Lanes> availableLanes()
{
    std::vector<LaneMd5::Lanes> lanes{LaneMd5::Lanes::One};
#ifdef __SSE2__
    lanes.push_back(LaneMd5::Lanes::Sse2);
#endif
#ifdef ZAMTU_MD5_AVX2
    if (__builtin_cpu_supports("avx2"))
        lanes.push_back(LaneMd5::Lanes::Avx2);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        lanes.push_back(LaneMd5::Lanes::Avx512);
#endif
    return lanes;
}

// The runs of count blocks of several streams, compressed with as few calls
// as the lanes allow; lanes without a stream work on zeros.
void compressLanes(uint32_t *const states[], const uchar *const blocks[], int streams, LaneMd5::Lanes lanes,
                   size_t count)
{
    uint32_t *laneStates[MAX_LANES];
    const uchar *laneBlocks[MAX_LANES];
    int done = 0;
    while (done < streams) {
        const int left = streams - done;
        if (left == 1 || lanes == LaneMd5::Lanes::One) {
            compressOne(states[done], blocks[done], count);
            ++done;
            continue;
        }
        // AVX-512's eight lanes beat SSE2's four even half empty; AVX2's
        // cost about as much as SSE2's.
        const bool eight = lanes == LaneMd5::Lanes::Avx512 || (lanes == LaneMd5::Lanes::Avx2 && left > SSE2_LANES);
        const int width = eight ? MAX_LANES : SSE2_LANES;
        const int take = std::min(left, width);
        for (int lane = 0; lane < width; ++lane) {
            laneStates[lane] = lane < take ? states[done + lane] : nullptr;
            laneBlocks[lane] = lane < take ? blocks[done + lane] : nullptr;
        }
#ifdef ZAMTU_MD5_AVX2
        if (eight && lanes == LaneMd5::Lanes::Avx512)
            md5CompressAvx512(laneStates, laneBlocks, count);
        else if (eight)
            md5CompressAvx2(laneStates, laneBlocks, count);
        else
#endif
#ifdef __SSE2__
            compressFour(laneStates, laneBlocks, count);
#else
            for (int lane = 0; lane < take; ++lane)
                compressOne(laneStates[lane], laneBlocks[lane], count);
#endif
        done += take;
    }
}

} // namespace

// Walks one feed a block at a time, the bytes its stream carried first.
struct LaneMd5::Cursor
{
    LaneMd5 *stream;
    const std::vector<QByteArrayView> *pieces;
    size_t piece = 0;
    qsizetype offset = 0;
    uchar joined[BLOCK_BYTES];

    // The next whole block: in place where one piece holds it, joined from
    // pieces otherwise. Nullptr once less than a block is left; that rest is
    // carried by the stream until more follows.
    const uchar *next()
    {
        const std::vector<QByteArrayView> &list = *pieces;
        while (piece < list.size() && offset == list[piece].size()) {
            ++piece;
            offset = 0;
        }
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
        std::memcpy(stream->carry, joined, size_t(filled));
        stream->carried = filled;
        return nullptr;
    }

    // Whole blocks that follow block, the one next() gave, in the same piece.
    qsizetype blocksAfter(const uchar *block) const
    {
        if (block == joined)
            return 0;
        return ((*pieces)[piece].size() - offset) / BLOCK_BYTES;
    }

    void skipBlocks(qsizetype count) { offset += count * BLOCK_BYTES; }
};

LaneMd5::LaneMd5()
{
    reset();
}

void LaneMd5::reset()
{
    std::copy(std::begin(md5rounds::Constants::INITIAL), std::end(md5rounds::Constants::INITIAL), state);
    length = 0;
    carried = 0;
}

void LaneMd5::addData(QByteArrayView bytes)
{
    // An empty view may point nowhere, and memcpy must not be handed that.
    if (bytes.isEmpty())
        return;
    length += quint64(bytes.size());
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype left = bytes.size();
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
    const qsizetype whole = left / BLOCK_BYTES;
    compressOne(state, data, size_t(whole));
    data += whole * BLOCK_BYTES;
    left -= whole * BLOCK_BYTES;
    std::memcpy(carry, data, size_t(left));
    carried = int(left);
}

const std::vector<LaneMd5::Lanes> &LaneMd5::available()
{
    static const std::vector<Lanes> lanes = availableLanes();
    return lanes;
}

LaneMd5::Lanes LaneMd5::widest()
{
    return available().back();
}

int LaneMd5::width(Lanes lanes)
{
    switch (lanes) {
    case Lanes::One:
        return 1;
    case Lanes::Sse2:
        return SSE2_LANES;
    case Lanes::Avx2:
    case Lanes::Avx512:
        return MAX_LANES;
    }
    return 1;
}

void LaneMd5::addSideBySide(std::vector<Feed> &feeds, Lanes lanes)
{
    if (feeds.size() == 1) {
        for (const QByteArrayView piece : feeds.front().pieces)
            feeds.front().stream->addData(piece);
        return;
    }
    std::vector<Cursor> cursors;
    cursors.reserve(feeds.size());
    for (Feed &feed : feeds) {
        for (const QByteArrayView piece : feed.pieces)
            feed.stream->length += quint64(piece.size());
        cursors.push_back(Cursor{feed.stream, &feed.pieces, 0, 0, {}});
    }
    if (std::find(available().begin(), available().end(), lanes) == available().end())
        lanes = widest();
    const int width = LaneMd5::width(lanes);
    Cursor *lane[MAX_LANES] = {};
    size_t nextCursor = 0;
    uint32_t *states[MAX_LANES];
    const uchar *blocks[MAX_LANES];
    Cursor *taking[MAX_LANES];
    for (;;) {
        // Every lane takes its stream's next block, and as many more as
        // every lane has following it in place (the state then stays in the
        // registers); a stream with none left makes way for the next one.
        int count = 0;
        qsizetype more = std::numeric_limits<qsizetype>::max();
        for (int slot = 0; slot < width; ++slot) {
            for (;;) {
                if (!lane[slot]) {
                    if (nextCursor == cursors.size())
                        break;
                    lane[slot] = &cursors[nextCursor++];
                }
                if (const uchar *block = lane[slot]->next()) {
                    states[count] = lane[slot]->stream->state;
                    blocks[count] = block;
                    taking[count] = lane[slot];
                    more = std::min(more, lane[slot]->blocksAfter(block));
                    ++count;
                    break;
                }
                lane[slot] = nullptr;
            }
        }
        if (count == 0)
            return;
        compressLanes(states, blocks, count, lanes, size_t(1 + more));
        for (int i = 0; i < count; ++i)
            taking[i]->skipBlocks(more);
    }
}

QString LaneMd5::hexResult() const
{
    // Finished on a copy: this one may take more bytes.
    LaneMd5 last = *this;
    uchar padding[2 * BLOCK_BYTES] = {0x80};
    const int padded = (carried < LENGTH_OFFSET ? LENGTH_OFFSET : BLOCK_BYTES + LENGTH_OFFSET) - carried;
    qToLittleEndian<quint64>(length * 8, padding + padded);
    last.addData(QByteArrayView(padding, padded + 8));
    uchar digest[16];
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(last.state[i], digest + 4 * i);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}
