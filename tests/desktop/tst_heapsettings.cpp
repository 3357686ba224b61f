#include "desktop/heapsettings.h"

#include <QTest>

#include <array>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ZAMTU_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAMTU_OWN_ALLOCATOR 1
#endif
#endif

class TestHeapSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freedBlocksStayInTheHeapForTheNextOnes();
};

void TestHeapSettings::freedBlocksStayInTheHeapForTheNextOnes()
{
#if !defined(__GLIBC__) || defined(ZAMTU_OWN_ALLOCATOR)
    QSKIP("only glibc's own heap is set up, not a sanitizer's or another C library's");
#else
    // A download's block as Qt's network thread makes it: its read buffer of
    // 128 KiB and a byte array's header.
    constexpr size_t BLOCK_BYTES = 128 * 1024 + 32;
    // 12 MiB: past what glibc keeps by itself, short of what the program keeps.
    constexpr int BLOCK_COUNT = 96;
    static_assert(BLOCK_COUNT * BLOCK_BYTES < size_t(HeapSettings::KEPT_FREE_BYTES));
    HeapSettings::keepFreedMemory();

    // The blocks' addresses on the stack, and every look taken before any
    // check: a block of the test's own made between the rounds (a growing
    // vector, a check's message) would take a piece of the freed memory, and
    // whether the next round still fits would depend on where it fell, which
    // moves with as little as the length of the program's path.
    std::array<void *, BLOCK_COUNT> blocks{};
    const auto allocate = [&blocks] {
        for (void *&block : blocks)
            block = std::malloc(BLOCK_BYTES);
    };
    const auto release = [&blocks] {
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
            std::free(*block);
    };

    const struct mallinfo2 start = mallinfo2();
    allocate();
    const struct mallinfo2 allocated = mallinfo2();
    release();
    const struct mallinfo2 freed = mallinfo2();
    allocate();
    const struct mallinfo2 again = mallinfo2();
    release();

    // None of them straight from the system, which would take it back on free.
    QCOMPARE(allocated.hblks, start.hblks);
    QVERIFY2(freed.fordblks >= BLOCK_COUNT * BLOCK_BYTES,
             qPrintable(QStringLiteral("%1 bytes kept free").arg(freed.fordblks)));
    // The next blocks are made of that memory: the heap does not grow.
    QCOMPARE(again.arena, freed.arena);
#endif
}

QTEST_GUILESS_MAIN(TestHeapSettings)
#include "tst_heapsettings.moc"
