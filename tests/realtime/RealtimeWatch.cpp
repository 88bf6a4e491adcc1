// The allocator, lock and system-call wrappers behind RealtimeWatch. They live in the test program only:
// the plug-in and the standalone program keep the platform's own.

#include "realtime/RealtimeWatch.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <algorithm>
#include <new>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // GCC announces its address and thread sanitizers with these macros, so it never has to reach the
 // __has_feature test below.
 #define BRIVOX_WATCH_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  // The __has_feature calls sit in a nested #if because a preprocessor that lacks __has_feature
  // could not parse them in the same condition that tests for it.
  #define BRIVOX_WATCH_SANITIZER 1
 #endif
#endif

#if defined (__SANITIZE_THREAD__)
 #define BRIVOX_WATCH_TSAN 1
#elif defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define BRIVOX_WATCH_TSAN 1
 #endif
#endif

#ifndef BRIVOX_WATCH_SANITIZER
 #define BRIVOX_WATCH_SANITIZER 0
#endif
#ifndef BRIVOX_WATCH_TSAN
 #define BRIVOX_WATCH_TSAN 0
#endif

#if defined (__linux__) && defined (__GLIBC__)
 #define BRIVOX_WATCH_GLIBC 1
#else
 #define BRIVOX_WATCH_GLIBC 0
#endif

// Which allocator wrapper this build uses.
#define BRIVOX_WATCH_HOOKS (BRIVOX_WATCH_SANITIZER)
// Exactly one of the hooks, malloc and new-only modes is non-zero in a build, so a block is
// counted by one mechanism only. A sanitizer build takes the hooks, even on glibc; glibc without a
// sanitizer takes the malloc wrappers; anything else counts in operator new and delete.
#define BRIVOX_WATCH_MALLOC (BRIVOX_WATCH_GLIBC && ! BRIVOX_WATCH_SANITIZER)
#define BRIVOX_WATCH_NEW_ONLY (! BRIVOX_WATCH_SANITIZER && ! BRIVOX_WATCH_GLIBC)
// Independent of the allocator mode: an address sanitizer build on glibc has both the hooks and
// these wrappers, while a thread sanitizer build on glibc has the hooks alone.
#define BRIVOX_WATCH_CALLS (BRIVOX_WATCH_GLIBC && ! BRIVOX_WATCH_TSAN)

#if BRIVOX_WATCH_HOOKS
// From the sanitizer runtime's allocator interface (not every compiler ships its header).
extern "C"
{
    int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                   void (*freeHook) (const volatile void*));
    std::size_t __sanitizer_get_allocated_size (const volatile void* block);
}
#endif

#if BRIVOX_WATCH_GLIBC
 #include <malloc.h>
#elif defined (__APPLE__)
 #include <malloc/malloc.h>
#elif defined (_WIN32)
 #include <malloc.h>
#endif

#if BRIVOX_WATCH_CALLS
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <poll.h>
 #include <pthread.h>
 #include <sched.h>
 #include <semaphore.h>
 #include <cstdarg>
 #include <cstdio>
 #include <ctime>
 #include <unistd.h>
#endif

namespace
{
    // The live totals are plain sums that publish no other data, so they need atomicity but no
    // ordering between threads.
    constexpr auto relaxed = std::memory_order_relaxed;

    // Constant-initialised and trivially destructible, so touching it from inside malloc never allocates
    // and never runs a thread-local constructor.
    struct ThreadRecord
    {
        // Read and written only by the thread that owns the record, so it needs neither an atomic
        // nor a lock. It starts false, so a thread counts nothing until it raises a watch itself.
        bool watching;
        RealtimeWatch::Counts counts;
    };

    thread_local ThreadRecord threadRecord {};

    // Shared by all threads and updated whether or not a watch is raised, unlike the per-thread
    // counts.
    std::atomic<std::int64_t> liveBlockCount { 0 };
    std::atomic<std::int64_t> liveByteCount { 0 };

    // Keeps the first name since the watch was raised and ignores later ones: a malloc followed by
    // a free leaves "malloc". Only the pointer is stored, so callers must pass text that outlives
    // the counts, such as the string literals used here. Copying the text could allocate from
    // inside the allocator.
    inline void noteFirst (const char* what) noexcept
    {
        if (threadRecord.counts.firstCall == nullptr)
            threadRecord.counts.firstCall = what;
    }

    // Must be called only for a block that was really handed out, with its usable size, and must
    // not allocate, since it runs inside the allocation it counts.
    inline void noteAllocation (std::size_t bytes, const char* what) noexcept
    {
        liveBlockCount.fetch_add (1, relaxed);
        liveByteCount.fetch_add ((std::int64_t) bytes, relaxed);

        // The process-wide totals above are already updated; from here on only a watched thread is
        // concerned.
        if (threadRecord.watching)
        {
            ++threadRecord.counts.allocations;
            threadRecord.counts.bytesAllocated += (std::int64_t) bytes;
            noteFirst (what);
        }
    }

    // The mirror of noteAllocation. Callers must measure the block the same way on both sides,
    // otherwise liveByteCount drifts even when every block is returned.
    inline void noteDeallocation (std::size_t bytes, const char* what) noexcept
    {
        liveBlockCount.fetch_sub (1, relaxed);
        liveByteCount.fetch_sub ((std::int64_t) bytes, relaxed);

        if (threadRecord.watching)
        {
            ++threadRecord.counts.deallocations;
            threadRecord.counts.bytesFreed += (std::int64_t) bytes;
            noteFirst (what);
        }
    }

   #if BRIVOX_WATCH_CALLS
    // Touches no live total, as a lock leaves nothing behind to balance. Callers run it before
    // forwarding, so a wait is on record before it begins to block.
    inline void noteLock (const char* what) noexcept
    {
        if (threadRecord.watching)
        {
            ++threadRecord.counts.locks;
            noteFirst (what);
        }
    }

    inline void noteSystemCall (const char* what) noexcept
    {
        if (threadRecord.watching)
        {
            ++threadRecord.counts.systemCalls;
            noteFirst (what);
        }
    }
   #endif
}

//==============================================================================
RealtimeWatch::RealtimeWatch() noexcept
{
    // The old counts are cleared before the flag goes up. The record belongs to the thread and not
    // to the object, so whatever an earlier watch left there must go first.
    threadRecord.counts = {};
    threadRecord.watching = true;
}

RealtimeWatch::~RealtimeWatch() noexcept
{
    // Only the flag changes; the counts stay in the record until the next watch on this thread
    // clears them.
    threadRecord.watching = false;
}

// Reads the record of the calling thread, so it must be called on the thread that raised the
// watch. Counting resumes before the return and the totals are not reset, so a second call
// includes everything the first one reported.
RealtimeWatch::Counts RealtimeWatch::getCounts() const noexcept
{
    // Copied with the flag down, so that nothing the copy does is counted.
    threadRecord.watching = false;
    const auto counts = threadRecord.counts;
    threadRecord.watching = true;
    return counts;
}

bool RealtimeWatch::seesMalloc() noexcept { return BRIVOX_WATCH_HOOKS || BRIVOX_WATCH_MALLOC; }
bool RealtimeWatch::seesLocks() noexcept { return BRIVOX_WATCH_CALLS; }
bool RealtimeWatch::seesSystemCalls() noexcept { return BRIVOX_WATCH_CALLS; }
// Each total is loaded on its own, so liveBlocks and liveBytes read one after the other need not
// describe the same moment while other threads allocate.
std::int64_t RealtimeWatch::liveBlocks() noexcept { return liveBlockCount.load (relaxed); }
std::int64_t RealtimeWatch::liveBytes() noexcept { return liveByteCount.load (relaxed); }

//==============================================================================
#if BRIVOX_WATCH_HOOKS
// The sanitizer owns malloc and operator new; its hooks see every block it hands out or takes back.
namespace
{
    void onSanitizerMalloc (const volatile void* block, std::size_t bytes)
    {
        if (block != nullptr)
            noteAllocation (bytes, "malloc or operator new");
    }

    // The hook is given only the address, so the size has to be asked of the runtime here.
    void onSanitizerFree (const volatile void* block)
    {
        if (block != nullptr)
            noteDeallocation (__sanitizer_get_allocated_size (block), "free or operator delete");
    }

    // The variable exists for its initialiser, which registers both hooks while the program's
    // globals are being initialised. Nothing reads the value, hence maybe_unused.
    [[maybe_unused]] const int sanitizerHooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
}
#endif

//==============================================================================
#if BRIVOX_WATCH_MALLOC
// glibc lets a program define the malloc family itself; every library of the process then calls these.
// They forward to glibc's own allocator under its exported internal names.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);

    void* malloc (std::size_t bytes)
    {
        // Calls the internal name because std::malloc or malloc here would come straight back to
        // this function.
        auto* block = __libc_malloc (bytes);

        // A failed request is not counted. The usable size may exceed the size asked for; free
        // measures the block the same way, so a block adds and later subtracts the same number of
        // bytes.
        if (block != nullptr)
            noteAllocation (malloc_usable_size (block), "malloc");

        return block;
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        auto* block = __libc_calloc (count, size);

        if (block != nullptr)
            noteAllocation (malloc_usable_size (block), "calloc");

        return block;
    }

    // Counts as one deallocation plus one allocation. After malloc (64), a successful realloc to
    // 4096 takes off the old block's usable size and adds the new one's, leaving the live block
    // count unchanged. With a null old pointer only the allocation is counted. With a size of 0
    // and a null result only the deallocation is counted. A null result for any other size means
    // the old block is still valid, so nothing is counted.
    void* realloc (void* old, std::size_t bytes)
    {
        // Measured before the call, because afterwards the old block may no longer exist.
        const std::size_t oldBytes = old != nullptr ? malloc_usable_size (old) : 0;
        auto* block = __libc_realloc (old, bytes);

        // A successful realloc frees the old block (even when it returns the same address) and hands out a new one.
        if (old != nullptr && (block != nullptr || bytes == 0))
            noteDeallocation (oldBytes, "realloc");

        if (block != nullptr)
            noteAllocation (malloc_usable_size (block), "realloc");

        return block;
    }

    void free (void* block)
    {
        if (block == nullptr)
            return;

        // Must come before __libc_free: the size can only be read while the block is still
        // allocated.
        noteDeallocation (malloc_usable_size (block), "free");
        __libc_free (block);
    }

    void* memalign (std::size_t alignment, std::size_t bytes)
    {
        auto* block = __libc_memalign (alignment, bytes);

        if (block != nullptr)
            noteAllocation (malloc_usable_size (block), "memalign");

        return block;
    }

    // Shares memalign's route into glibc; only the name reported to the watch differs.
    void* aligned_alloc (std::size_t alignment, std::size_t bytes)
    {
        auto* block = __libc_memalign (alignment, bytes);

        if (block != nullptr)
            noteAllocation (malloc_usable_size (block), "aligned_alloc");

        return block;
    }

    // Reports failure through its return value and leaves *result untouched in that case, so the
    // caller's pointer changes only on success.
    int posix_memalign (void** result, std::size_t alignment, std::size_t bytes)
    {
        // The alignment must be a power of two no smaller than a pointer. 16 passes, since 16 & 15
        // is 0; 24 fails, since 24 & 23 is 16. Zero is caught by the size comparison.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22;   // EINVAL

        auto* block = __libc_memalign (alignment, bytes);

        if (block == nullptr)
            return 12;   // ENOMEM

        noteAllocation (malloc_usable_size (block), "posix_memalign");
        *result = block;
        return 0;
    }

    void* valloc (std::size_t bytes)
    {
        auto* block = __libc_valloc (bytes);

        if (block != nullptr)
            noteAllocation (malloc_usable_size (block), "valloc");

        return block;
    }

    // pvalloc rounds the size up to whole pages, and the usable size takes that in: with 4096-byte
    // pages, a request for 1 byte counts as at least 4096.
    void* pvalloc (std::size_t bytes)
    {
        auto* block = __libc_pvalloc (bytes);

        if (block != nullptr)
            noteAllocation (malloc_usable_size (block), "pvalloc");

        return block;
    }
}
#endif

//==============================================================================
#if ! BRIVOX_WATCH_HOOKS
// operator new and delete, replaced for the whole program. With the glibc wrappers above they count
// through malloc and free; elsewhere they count themselves.
namespace
{
   #if BRIVOX_WATCH_NEW_ONLY
    std::size_t usableSize (void* block) noexcept
    {
       #if defined (__APPLE__)
        return malloc_size (block);
       #elif defined (_WIN32)
        return _msize (block);
       #else
        (void) block;
        // With no size query to call, blocks are still counted but the byte totals stay at zero.
        return 0;
       #endif
    }
   #endif

    void* allocate (std::size_t bytes) noexcept
    {
        // A request for 0 bytes asks for 1, because malloc (0) may return null and allocateOrThrow
        // would take that for a failure. In a glibc build without a sanitizer this call lands in
        // the malloc wrapper above, which does the counting.
        auto* block = std::malloc (bytes == 0 ? 1 : bytes);

       #if BRIVOX_WATCH_NEW_ONLY
        // Compiled only where malloc is not wrapped; otherwise each block would be counted twice.
        if (block != nullptr)
            noteAllocation (usableSize (block), "operator new");
       #endif

        return block;
    }

    void release (void* block) noexcept
    {
        if (block == nullptr)
            return;

       #if BRIVOX_WATCH_NEW_ONLY
        // As in the free wrapper, the block is measured before it is given back.
        noteDeallocation (usableSize (block), "operator delete");
       #endif

        std::free (block);
    }

    // Follows the standard's contract for operator new: while memory is short, call the installed
    // new-handler and try again, since the handler may have released some. The loop ends with a
    // block, with an exception, or with a handler that does not return. Without a handler it
    // throws at once.
    void* allocateOrThrow (std::size_t bytes)
    {
        for (;;)
        {
            if (auto* block = allocate (bytes))
                return block;

            // Fetched again on every pass, because a handler may install another one or remove
            // itself.
            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

   #if BRIVOX_WATCH_MALLOC
    void* allocateAligned (std::size_t bytes, std::align_val_t alignment) noexcept
    {
        void* block = nullptr;
        // posix_memalign rejects alignments below a pointer's size, so smaller ones are raised:
        // with 8-byte pointers, 4 becomes 8, while 32 stays 32.
        const auto align = std::max ((std::size_t) alignment, sizeof (void*));
        // The call reaches the posix_memalign wrapper above, so the block is counted there and not
        // again here. Its error code is reduced to null, which is what both callers test for.
        return posix_memalign (&block, align, bytes == 0 ? 1 : bytes) == 0 ? block : nullptr;
    }

    void* allocateAlignedOrThrow (std::size_t bytes, std::align_val_t alignment)
    {
        for (;;)
        {
            if (auto* block = allocateAligned (bytes, alignment))
                return block;

            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }
   #endif
}

void* operator new (std::size_t bytes) { return allocateOrThrow (bytes); }
void* operator new[] (std::size_t bytes) { return allocateOrThrow (bytes); }
// The nothrow forms call allocate directly, so a failure comes back as null and no exception
// leaves them.
void* operator new (std::size_t bytes, const std::nothrow_t&) noexcept { return allocate (bytes); }
void* operator new[] (std::size_t bytes, const std::nothrow_t&) noexcept { return allocate (bytes); }
void operator delete (void* block) noexcept { release (block); }
void operator delete[] (void* block) noexcept { release (block); }
// The size the compiler passes is ignored, because the block itself is measured when it is
// released.
void operator delete (void* block, std::size_t) noexcept { release (block); }
void operator delete[] (void* block, std::size_t) noexcept { release (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept { release (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { release (block); }

#if BRIVOX_WATCH_MALLOC
// Over-aligned blocks come from posix_memalign and go back through free, both counted above.
void* operator new (std::size_t bytes, std::align_val_t alignment) { return allocateAlignedOrThrow (bytes, alignment); }
void* operator new[] (std::size_t bytes, std::align_val_t alignment) { return allocateAlignedOrThrow (bytes, alignment); }
void* operator new (std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (bytes, alignment); }
void* operator new[] (std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (bytes, alignment); }
// These skip release because free accepts blocks from posix_memalign and ignores null by itself.
void operator delete (void* block, std::align_val_t) noexcept { std::free (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { std::free (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { std::free (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { std::free (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free (block); }
#endif
#endif

//==============================================================================
#if BRIVOX_WATCH_CALLS
// Locks and system calls: the program's definitions come first in symbol lookup, so every library's call
// lands here; each counts and forwards to the next definition (the C library's, or a sanitizer's).
namespace
{
    // Finds the definition that would have been used without this program's own and remembers it.
    // RTLD_NEXT makes dlsym search after the object that asks, so it does not return the wrapper
    // itself, which would recurse for ever. Two threads may both find the cache empty; both look
    // up the same name and store the same address, so no lock is needed.
    template <typename Function>
    Function* nextDefinition (std::atomic<Function*>& cache, const char* name) noexcept
    {
        auto* function = cache.load (std::memory_order_acquire);

        if (function == nullptr)
        {
            function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
            cache.store (function, std::memory_order_release);
        }

        return function;
    }
}

// Declares what a wrapper needs to forward. For close it makes the type closeFunction, the cache
// next_close and the accessor real_close(), which looks up the string "close". The accessor
// returns a pointer, so a forwarded call has two pairs of brackets: real_close() (fd). The caches
// are constant-initialised at namespace scope, so reaching one takes no initialisation guard.
#define BRIVOX_FORWARD(returnType, name, parameters)                                        \
    using name##Function = returnType parameters;                                            \
    static std::atomic<name##Function*> next_##name { nullptr };                             \
    static inline name##Function* real_##name() noexcept { return nextDefinition (next_##name, #name); }

// Each signature must match the C library's, because the address found is cast to it unchecked. A
// new wrapper needs its entry here first; fprintf and printf have none because they forward
// through vfprintf.
BRIVOX_FORWARD (int, pthread_mutex_lock, (pthread_mutex_t*))
BRIVOX_FORWARD (int, pthread_mutex_trylock, (pthread_mutex_t*))
BRIVOX_FORWARD (int, pthread_rwlock_rdlock, (pthread_rwlock_t*))
BRIVOX_FORWARD (int, pthread_rwlock_wrlock, (pthread_rwlock_t*))
BRIVOX_FORWARD (int, pthread_cond_wait, (pthread_cond_t*, pthread_mutex_t*))
BRIVOX_FORWARD (int, pthread_cond_timedwait, (pthread_cond_t*, pthread_mutex_t*, const struct timespec*))
BRIVOX_FORWARD (int, sem_wait, (sem_t*))
BRIVOX_FORWARD (int, sem_timedwait, (sem_t*, const struct timespec*))
BRIVOX_FORWARD (ssize_t, write, (int, const void*, size_t))
BRIVOX_FORWARD (ssize_t, read, (int, void*, size_t))
BRIVOX_FORWARD (int, open, (const char*, int, ...))
BRIVOX_FORWARD (int, open64, (const char*, int, ...))
BRIVOX_FORWARD (int, openat, (int, const char*, int, ...))
BRIVOX_FORWARD (int, close, (int))
BRIVOX_FORWARD (int, nanosleep, (const struct timespec*, struct timespec*))
BRIVOX_FORWARD (int, clock_nanosleep, (clockid_t, int, const struct timespec*, struct timespec*))
BRIVOX_FORWARD (int, usleep, (useconds_t))
BRIVOX_FORWARD (int, sched_yield, ())
BRIVOX_FORWARD (int, poll, (struct pollfd*, nfds_t, int))
BRIVOX_FORWARD (FILE*, fopen, (const char*, const char*))
BRIVOX_FORWARD (size_t, fwrite, (const void*, size_t, size_t, FILE*))
BRIVOX_FORWARD (int, fputs, (const char*, FILE*))
BRIVOX_FORWARD (int, puts, (const char*))
BRIVOX_FORWARD (int, fputc, (int, FILE*))
BRIVOX_FORWARD (int, fflush, (FILE*))
BRIVOX_FORWARD (int, vfprintf, (FILE*, const char*, va_list))

#undef BRIVOX_FORWARD

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex) { noteLock ("pthread_mutex_lock"); return real_pthread_mutex_lock() (mutex); }
    // Counted even when the mutex is busy and nothing is taken: the attempt is what is recorded.
    int pthread_mutex_trylock (pthread_mutex_t* mutex) { noteLock ("pthread_mutex_trylock"); return real_pthread_mutex_trylock() (mutex); }
    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) { noteLock ("pthread_rwlock_rdlock"); return real_pthread_rwlock_rdlock() (lock); }
    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) { noteLock ("pthread_rwlock_wrlock"); return real_pthread_rwlock_wrlock() (lock); }
    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex) { noteLock ("pthread_cond_wait"); return real_pthread_cond_wait() (condition, mutex); }

    int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
    {
        noteLock ("pthread_cond_timedwait");
        return real_pthread_cond_timedwait() (condition, mutex, until);
    }

    int sem_wait (sem_t* semaphore) { noteLock ("sem_wait"); return real_sem_wait() (semaphore); }
    int sem_timedwait (sem_t* semaphore, const struct timespec* until) { noteLock ("sem_timedwait"); return real_sem_timedwait() (semaphore, until); }

    ssize_t write (int fd, const void* data, size_t bytes) { noteSystemCall ("write"); return real_write() (fd, data, bytes); }
    ssize_t read (int fd, void* data, size_t bytes) { noteSystemCall ("read"); return real_read() (fd, data, bytes); }

    // The mode is an optional argument, and reading one that was not passed is undefined, so it is
    // fetched only when the flags call for it.
    int open (const char* path, int flags, ...)
    {
        noteSystemCall ("open");
        mode_t mode = 0;

        // O_TMPFILE is compared as a whole because on Linux it shares a bit with O_DIRECTORY.
        // Testing for any common bit would treat a plain directory open as one that carries a
        // mode.
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list args;
            va_start (args, flags);
            mode = (mode_t) va_arg (args, int);
            va_end (args);
        }

        // The mode is always passed on; without O_CREAT or O_TMPFILE it is 0 and open ignores it.
        return real_open() (path, flags, mode);
    }

    // A separate symbol from open, which code built for large files calls instead, so it needs its
    // own wrapper with the same treatment of the mode.
    int open64 (const char* path, int flags, ...)
    {
        noteSystemCall ("open64");
        mode_t mode = 0;

        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list args;
            va_start (args, flags);
            mode = (mode_t) va_arg (args, int);
            va_end (args);
        }

        return real_open64() (path, flags, mode);
    }

    int openat (int folder, const char* path, int flags, ...)
    {
        noteSystemCall ("openat");
        mode_t mode = 0;

        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list args;
            va_start (args, flags);
            mode = (mode_t) va_arg (args, int);
            va_end (args);
        }

        return real_openat() (folder, path, flags, mode);
    }

    int close (int fd) { noteSystemCall ("close"); return real_close() (fd); }
    int nanosleep (const struct timespec* wait, struct timespec* left) { noteSystemCall ("nanosleep"); return real_nanosleep() (wait, left); }

    int clock_nanosleep (clockid_t clock, int flags, const struct timespec* wait, struct timespec* left)
    {
        noteSystemCall ("clock_nanosleep");
        return real_clock_nanosleep() (clock, flags, wait, left);
    }

    int usleep (useconds_t microseconds) { noteSystemCall ("usleep"); return real_usleep() (microseconds); }
    // The noexcept repeats the one in glibc's declaration, which this definition has to agree
    // with.
    int sched_yield() noexcept { noteSystemCall ("sched_yield"); return real_sched_yield()(); }
    int poll (struct pollfd* fds, nfds_t count, int timeout) { noteSystemCall ("poll"); return real_poll() (fds, count, timeout); }

    FILE* fopen (const char* path, const char* mode) { noteSystemCall ("fopen"); return real_fopen() (path, mode); }
    // The stdio calls count once per call, whether the data only reaches the stream's buffer or
    // goes on to the kernel, so systemCalls is not an exact number of kernel entries.
    size_t fwrite (const void* data, size_t size, size_t count, FILE* file) { noteSystemCall ("fwrite"); return real_fwrite() (data, size, count, file); }
    int fputs (const char* text, FILE* file) { noteSystemCall ("fputs"); return real_fputs() (text, file); }
    int puts (const char* text) { noteSystemCall ("puts"); return real_puts() (text); }
    int fputc (int character, FILE* file) { noteSystemCall ("fputc"); return real_fputc() (character, file); }
    int fflush (FILE* file) { noteSystemCall ("fflush"); return real_fflush() (file); }
    int vfprintf (FILE* file, const char* format, va_list args) { noteSystemCall ("vfprintf"); return real_vfprintf() (file, format, args); }

    // A variable argument list cannot be handed to another variadic function, so it goes on as a
    // va_list to vfprintf.
    int fprintf (FILE* file, const char* format, ...)
    {
        noteSystemCall ("fprintf");
        va_list args;
        va_start (args, format);
        // Uses real_vfprintf() and not the vfprintf wrapper, which would count the same call a
        // second time.
        const int written = real_vfprintf() (file, format, args);
        va_end (args);
        return written;
    }

    // Same route as fprintf with stdout as the stream, reported to the watch under its own name.
    int printf (const char* format, ...)
    {
        noteSystemCall ("printf");
        va_list args;
        va_start (args, format);
        const int written = real_vfprintf() (stdout, format, args);
        va_end (args);
        return written;
    }
}
#endif
