/*
 * Launches a program with fork and exec and follows it by polling waitpid. The constructor builds
 * the argument and environment arrays, redirects the standard streams and records the child's pid.
 * After that isRunning is the single place that reaps the child and stores its exit status, and
 * signalling, waiting and destruction go through it.
 */
#include "TestProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
    // Changes are laid over a copy of the current environment. Entries split at the first '=', so
    // "A=b=c" gives A the value "b=c".
    std::vector<std::string> mergedEnvironment (const TestProcess::Environment& changes)
    {
        std::map<std::string, std::string> variables;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            if (equals != std::string::npos)
                variables[text.substr (0, equals)] = text.substr (equals + 1);
        }

        for (const auto& [name, value] : changes)
        {
            if (value.has_value())
                variables[name] = *value;
            else
                variables.erase (name);
        }

        std::vector<std::string> result;

        for (const auto& [name, value] : variables)
            result.push_back (name + "=" + value);

        return result;
    }
}

TestProcess::TestProcess (const std::vector<std::string>& arguments, const Environment& environmentChanges,
                          const std::string& logFile, int keepFd)
{
    if (arguments.empty())
        return;

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls are made.
    auto environment = mergedEnvironment (environmentChanges);
    // These hold borrowed pointers into arguments and environment, so neither may change before
    // the exec.
    std::vector<char*> argv, envp;

    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    for (const auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));

    envp.push_back (nullptr);

    const int log = ::open (logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int nullInput = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

    childPid = ::fork();

    // If the exec fails, the child exits with 127, so started() is still true and the failure
    // shows only in the exit status.
    if (childPid == 0)
    {
        if (nullInput >= 0)
            ::dup2 (nullInput, STDIN_FILENO);

        if (log >= 0)
        {
            ::dup2 (log, STDOUT_FILENO);
            ::dup2 (log, STDERR_FILENO);
        }

        // Clearing the descriptor flags drops close-on-exec, which would otherwise close keepFd at
        // the exec.
        if (keepFd >= 0)
            ::fcntl (keepFd, F_SETFD, 0);

        ::execvpe (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    if (log >= 0)
        ::close (log);

    if (nullInput >= 0)
        ::close (nullInput);
}

TestProcess::~TestProcess()
{
    if (isRunning())
    {
        ::kill (childPid, SIGKILL);
        waitForExit (5000);
    }
}

bool TestProcess::isRunning()
{
    // Once reaped, the pid may be reused by the system, so it must not be waited for or signalled
    // again.
    if (childPid <= 0 || exitStatus.has_value())
        return false;

    int status = 0;
    const pid_t result = ::waitpid (childPid, &status, WNOHANG);

    if (result == childPid)
    {
        // A child ended by SIGKILL (9) gives 137.
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return false;
    }

    return result == 0;
}

bool TestProcess::sendSignal (int signalNumber)
{
    return isRunning() && ::kill (childPid, signalNumber) == 0;
}

std::optional<int> TestProcess::waitForExit (int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (isRunning())
    {
        // The child is polled before the deadline is checked, so a timeout of 0 still reports one
        // that has already ended.
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return exitStatus;
}

std::optional<int> TestProcess::run (const std::vector<std::string>& arguments, const Environment& environmentChanges,
                                     const std::string& logFile, int timeoutMs)
{
    TestProcess process (arguments, environmentChanges, logFile);

    if (! process.started())
        return std::nullopt;

    // On a timeout the destructor kills the child as this returns.
    return process.waitForExit (timeoutMs);
}
