#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** A child process for end-to-end tests: started with changes to this process's environment, its output
    going to a log file, and killed (with SIGKILL) if it is still running when the object goes. */
class TestProcess
{
public:
    /** Environment changes: a value sets the variable, an empty optional removes it. */
    using Environment = std::map<std::string, std::optional<std::string>>;

    /** Starts arguments[0] (looked up in PATH when it has no slash); keepFd stays open in the child. */
    TestProcess (const std::vector<std::string>& arguments, const Environment& environmentChanges,
                 const std::string& logFile, int keepFd = -1);
    ~TestProcess();

    TestProcess (const TestProcess&) = delete;
    TestProcess& operator= (const TestProcess&) = delete;

    bool started() const noexcept { return childPid > 0; }
    bool isRunning();
    bool sendSignal (int signalNumber);

    /** Waits up to timeoutMs for the child to end; its exit status, or 128 + signal number if a signal ended it. */
    std::optional<int> waitForExit (int timeoutMs);

    /** Runs a program to its end (at most timeoutMs) and returns its exit status, or nothing on a timeout. */
    static std::optional<int> run (const std::vector<std::string>& arguments, const Environment& environmentChanges,
                                   const std::string& logFile, int timeoutMs);

private:
    pid_t childPid = -1;
    std::optional<int> exitStatus;
};
