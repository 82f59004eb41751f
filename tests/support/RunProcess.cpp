#include "RunProcess.h"

#include "TempDir.h"

#include <stdexcept>

#ifndef _WIN32
#include <fstream>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only async-signal-safe calls are allowed between fork and exec: write the
// note with write(2) and leave with _exit.
[[noreturn]] void FailInChild(int errFd, const char* what)
{
    ssize_t ignored = write(errFd, what, std::strlen(what));
    ignored = write(errFd, " failed\n", 8);
    (void)ignored;
    _exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory)
{
    // The streams go to files rather than pipes, so a chatty child can never
    // block on a full pipe while the parent waits for it.
    TempDir capture;
    const std::string outPath = capture.File("stdout");
    const std::string errPath = capture.File("stderr");

    std::vector<std::string> argvStrings;
    argvStrings.reserve(arguments.size() + 1);
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0) {
        if (outFd >= 0) close(outFd);
        if (errFd >= 0) close(errFd);
        throw std::runtime_error("RunProcess: cannot create the capture files");
    }

    const pid_t child = fork();
    if (child < 0) {
        close(outFd);
        close(errFd);
        throw std::runtime_error("RunProcess: fork failed");
    }
    if (child == 0) {
        // dup2 clears close-on-exec on the copies, so only 1 and 2 survive.
        if (dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) {
            FailInChild(errFd, "RunProcess: dup2");
        }
        const int nullFd = open("/dev/null", O_RDONLY);
        if (nullFd >= 0) {
            dup2(nullFd, STDIN_FILENO);
        }
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            FailInChild(STDERR_FILENO, "RunProcess: chdir");
        }
        execv(program.c_str(), argv.data());
        FailInChild(STDERR_FILENO, "RunProcess: execv");
    }
    close(outFd);
    close(errFd);

    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) {
        throw std::runtime_error("RunProcess: waitpid failed");
    }

    ProcessResult result;
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else {
        result.exitStatus = ProcessResult::kKilledBySignal;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

#else

ProcessResult RunProcess(const std::string&, const std::vector<std::string>&, const std::string&)
{
    throw std::runtime_error("RunProcess is not available on this platform yet");
}

#endif
