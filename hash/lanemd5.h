#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

// The MD5 of bytes added piece by piece (32 lower-case hex digits), its state
// in the open so that several streams move on together in one register's lanes.
// One object is used by one thread at a time.
class LaneMd5
{
public:
    // One stream's next bytes, in pieces that follow each other.
    struct Feed
    {
        LaneMd5 *stream = nullptr;
        std::vector<QByteArrayView> pieces;
    };

    LaneMd5();

    void addData(QByteArrayView bytes);
    // Starts again with no bytes.
    void reset();
    // The MD5 of the bytes added so far; more may be added after.
    QString hexResult() const;

    // How streams move on together: one at a time, four in SSE2's
    // registers, eight in AVX2's, or eight with AVX-512's instructions.
    enum class Lanes { One, Sse2, Avx2, Avx512 };

    // Adds each feed's pieces to its stream, the streams side by side in the
    // lanes given (the widest this processor has if it lacks those).
    static void addSideBySide(std::vector<Feed> &feeds, Lanes lanes = widest());
    // The lanes this processor has, narrowest first, and the widest of them.
    static const std::vector<Lanes> &available();
    static Lanes widest();
    // How many streams move on at once in those lanes.
    static int width(Lanes lanes = widest());

private:
    struct Cursor;

    static constexpr int BLOCK_BYTES = 64;

    quint32 state[4];
    quint64 length = 0;
    // The bytes after the last whole block, waiting for the rest of theirs.
    uchar carry[BLOCK_BYTES];
    int carried = 0;
};
