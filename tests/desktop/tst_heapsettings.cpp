#include "desktop/heapsettings.h"

#include <QTest>

#include <cstdlib>
#include <vector>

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

    const auto allocate = [] {
        std::vector<void *> blocks;
        for (int i = 0; i < BLOCK_COUNT; ++i)
            blocks.push_back(std::malloc(BLOCK_BYTES));
        return blocks;
    };
    const auto release = [](std::vector<void *> &blocks) {
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
            std::free(*block);
        blocks.clear();
    };

    const struct mallinfo2 start = mallinfo2();
    std::vector<void *> blocks = allocate();
    // None of them straight from the system, which would take it back on free.
    QCOMPARE(mallinfo2().hblks, start.hblks);
    release(blocks);
    const struct mallinfo2 freed = mallinfo2();
    QVERIFY2(freed.fordblks >= BLOCK_COUNT * BLOCK_BYTES,
             qPrintable(QStringLiteral("%1 bytes kept free").arg(freed.fordblks)));

    // The next blocks are made of that memory: the heap does not grow.
    blocks = allocate();
    QCOMPARE(mallinfo2().arena, freed.arena);
    release(blocks);
#endif
}

QTEST_GUILESS_MAIN(TestHeapSettings)
#include "tst_heapsettings.moc"
