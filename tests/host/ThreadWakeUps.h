#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

/** How often the threads of this process went to sleep and were woken again, from the kernel's count of each
    thread's voluntary context switches (/proc/self/task/TID/status). Counts, not timings: a thread that sleeps
    until it has something to do adds one for each time it is woken, one that polls adds one for every poll. */
namespace threadWakeUps
{
    /** The calling thread's id, as /proc names it. */
    inline int currentThreadId() { return (int) ::syscall (SYS_gettid); }

    /** The ids of this process's threads now. */
    inline std::set<int> threadIds()
    {
        std::set<int> ids;

        if (auto* folder = ::opendir ("/proc/self/task"))
        {
            while (auto* entry = ::readdir (folder))
                if (entry->d_name[0] != '.')
                    ids.insert (std::stoi (entry->d_name));

            ::closedir (folder);
        }

        return ids;
    }

    /** The voluntary context switches of one thread so far; -1 once it has gone. */
    inline long count (int threadId)
    {
        std::ifstream status ("/proc/self/task/" + std::to_string (threadId) + "/status");
        const std::string key = "voluntary_ctxt_switches:";

        for (std::string line; std::getline (status, line);)
            if (line.compare (0, key.size(), key) == 0)
                return std::stol (line.substr (key.size()));

        return -1;
    }

    /** True when the thread is blocked in a wait with no timeout (poll with -1, ppoll or a futex with none): it
        sleeps until something wakes it, rather than waking itself to look. Read from the system call it is in
        (/proc/self/task/TID/syscall: its number and arguments), asked again while it happens to run, for up to 2 s.
        x86-64 and AArch64 numbers. */
    inline bool sleepsUntilWoken (int threadId)
    {
       #if defined (__x86_64__)
        constexpr long pollCall = 7, ppollCall = 271, futexCall = 202;
       #elif defined (__aarch64__)
        constexpr long pollCall = -1, ppollCall = 73, futexCall = 98;
       #else
        constexpr long pollCall = -1, ppollCall = -1, futexCall = -1;
       #endif

        for (int attempt = 0; attempt < 200; ++attempt)
        {
            std::ifstream file ("/proc/self/task/" + std::to_string (threadId) + "/syscall");
            std::string line;
            std::getline (file, line);
            std::istringstream fields (line);
            long number = -1;

            if (fields >> number && number >= 0)
            {
                std::uint64_t args[6] {};

                for (auto& arg : args)
                    fields >> std::hex >> arg;

                if (number == pollCall)   return (std::int32_t) args[2] < 0;     // its timeout in ms
                if (number == ppollCall)  return args[2] == 0;                   // no timespec
                if (number == futexCall)  return args[3] == 0;                   // no timeout
                return false;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));   // running: asked again
        }

        return false;
    }

    /** The threads started since `before` was taken. */
    inline std::set<int> startedSince (const std::set<int>& before)
    {
        std::set<int> started;

        for (auto id : threadIds())
            if (before.count (id) == 0)
                started.insert (id);

        return started;
    }

    /** How often each of the threads woke while this thread slept for the given time. */
    inline std::map<int, long> over (const std::set<int>& threads, std::chrono::milliseconds time)
    {
        std::map<int, long> first;

        for (auto id : threads)
            first[id] = count (id);

        std::this_thread::sleep_for (time);

        std::map<int, long> woken;

        for (auto id : threads)
            woken[id] = count (id) - first[id];

        return woken;
    }
}
