#include "realtime/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The watch must itself be trusted before a clean count can mean anything: each of these would pass
// silently if the wrappers were not in place.

TEST (RealtimeWatch, SeesOperatorNewAndDelete)
{
    RealtimeWatch watch;
    auto block = std::make_unique<std::vector<float>> (1000);
    block.reset();
    const auto counts = watch.getCounts();

    EXPECT_GE (counts.allocations, 2);
    EXPECT_GE (counts.deallocations, 2);
    EXPECT_GE (counts.bytesAllocated, (std::int64_t) (1000 * sizeof (float)));
    EXPECT_FALSE (counts.isClean());
    EXPECT_NE (counts.firstCall, nullptr);
}

TEST (RealtimeWatch, SeesTheMallocFamily)
{
    if (! RealtimeWatch::seesMalloc())
        GTEST_SKIP() << "this platform only shows operator new to the watch";

    RealtimeWatch watch;
    // volatile, so that the compiler cannot drop the pairs as unused.
    void* volatile a = std::malloc (64);
    void* volatile b = std::calloc (4, 16);
    void* volatile c = std::realloc (a, 4096);
    std::free (b);
    std::free (c);
    const auto counts = watch.getCounts();

    EXPECT_EQ (counts.allocations, 3);
    EXPECT_EQ (counts.deallocations, 3);
}

TEST (RealtimeWatch, SeesLocksAndSystemCalls)
{
    if (! RealtimeWatch::seesLocks())
        GTEST_SKIP() << "locks are not visible to the watch on this platform";

    std::mutex mutex;
    RealtimeWatch watch;

    {
        std::lock_guard<std::mutex> hold (mutex);
    }

    std::fflush (stdout);
    const auto counts = watch.getCounts();

    EXPECT_GE (counts.locks, 1);
    EXPECT_GE (counts.systemCalls, 1);
}

TEST (RealtimeWatch, CountsOnlyTheWatchedThread)
{
    RealtimeWatch watch;

    std::thread other ([]
    {
        std::vector<std::unique_ptr<int>> blocks;

        for (int i = 0; i < 100; ++i)
            blocks.push_back (std::make_unique<int> (i));
    });

    const auto beforeJoin = watch.getCounts();
    other.join();

    // Making and joining the thread is this thread's work and may allocate; the other thread's hundred blocks are not.
    EXPECT_LT (beforeJoin.allocations, 100);
    EXPECT_LT (watch.getCounts().allocations, 100);
}

TEST (RealtimeWatch, LiveCountFollowsBlocksThatStay)
{
    const auto before = RealtimeWatch::liveBlocks();
    const auto bytesBefore = RealtimeWatch::liveBytes();
    std::vector<std::unique_ptr<char[]>> kept;

    for (int i = 0; i < 50; ++i)
        kept.push_back (std::make_unique<char[]> (1000));

    EXPECT_GE (RealtimeWatch::liveBlocks() - before, 50);
    EXPECT_GE (RealtimeWatch::liveBytes() - bytesBefore, 50 * 1000);

    kept.clear();
    kept.shrink_to_fit();
    // The count is process-wide: leave room for a framework thread that allocates meanwhile.
    EXPECT_LT (RealtimeWatch::liveBlocks() - before, 20);
}
