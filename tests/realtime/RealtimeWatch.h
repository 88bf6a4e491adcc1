#pragma once

#include <cstdint>

/** Watches the calling thread for what audio-thread code must never do: allocate or free memory, take a
    lock, or make a system call.

    The test program replaces the process's allocator (and, where the platform lets a program do so, the
    C library's lock and system-call entry points) with thin wrappers that count into a per-thread record
    while a watch is raised on that thread. Other threads are never counted, so a test can raise a watch
    around processBlock while the framework's own threads allocate as they like.

    What a build can see depends on the platform (see the static queries):
    - Linux with glibc, no sanitizer: malloc, calloc, realloc, free and the aligned allocators (and with them
      every operator new and delete), pthread mutex, read-write lock, condition and semaphore waits, and the
      stdio and file-descriptor calls a logger or a file access would make.
    - A sanitizer build: every allocation through the sanitizer's allocator hooks; locks and system calls as
      above except under ThreadSanitizer, whose own interceptors must stay in charge.
    - Elsewhere: operator new and delete only.
    The framework's spin locks are atomics and are not visible to any of these. */
class RealtimeWatch
{
public:
    struct Counts
    {
        std::int64_t allocations = 0;       // malloc family and operator new
        std::int64_t deallocations = 0;     // free and operator delete (of non-null pointers)
        std::int64_t bytesAllocated = 0;    // usable bytes of the blocks allocated
        std::int64_t bytesFreed = 0;        // usable bytes of the blocks freed
        std::int64_t locks = 0;             // mutex, read-write lock, condition and semaphore waits
        std::int64_t systemCalls = 0;       // I/O, sleeps and yields
        const char* firstCall = nullptr;    // the name of the first counted call, for the failure message

        bool isClean() const noexcept { return allocations == 0 && deallocations == 0 && locks == 0 && systemCalls == 0; }
    };

    /** Starts counting the calling thread from zero. Watches do not nest. */
    RealtimeWatch() noexcept;

    /** Stops counting the calling thread. */
    ~RealtimeWatch() noexcept;

    /** What has been counted on this thread since the watch was raised. */
    Counts getCounts() const noexcept;

    /** Whether the malloc family is seen, and not only operator new. */
    static bool seesMalloc() noexcept;
    static bool seesLocks() noexcept;
    static bool seesSystemCalls() noexcept;

    /** Blocks and usable bytes allocated and not yet freed, over the whole process and since it started. */
    static std::int64_t liveBlocks() noexcept;
    static std::int64_t liveBytes() noexcept;

    RealtimeWatch (const RealtimeWatch&) = delete;
    RealtimeWatch& operator= (const RealtimeWatch&) = delete;
};
