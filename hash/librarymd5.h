#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

// The MD5 of bytes added piece by piece (32 lower-case hex digits): libcrypto's,
// a tenth faster, where the build has it, Qt's otherwise (the Windows build).
// One object is used by one thread at a time.
class LibraryMd5
{
public:
    LibraryMd5();
    ~LibraryMd5();
    LibraryMd5(const LibraryMd5 &) = delete;
    LibraryMd5 &operator=(const LibraryMd5 &) = delete;

    void addData(QByteArrayView bytes);
    // Starts again with no bytes.
    void reset();
    // The MD5 of the bytes added so far; more may be added after.
    QString hexResult() const;

private:
    struct State;
    std::unique_ptr<State> state;
};
