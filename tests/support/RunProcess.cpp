#include "RunProcess.h"

#include "TempDir.h"

#include <stdexcept>

std::string QuoteWindowsArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes escape only when a quote follows: there they are
        // doubled, and the quote gets one more. Elsewhere they stand as they are.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // The closing quote follows the last ones.
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& arguments)
{
    // The program name is read up to the next quote, with no escapes; Windows
    // file names cannot hold a quote, so quoting it whole is always exact.
    std::string line = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        line += ' ';
        line += QuoteWindowsArgument(argument);
    }
    return line;
}

#ifndef _WIN32
#include <fstream>
#include <iterator>
#include <cerrno>
#include <csignal>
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

// Starts the child with its error stream captured in a file and its standard
// output captured too (`output` null) or sent where *output says, waits for
// it, and collects what it wrote.
ProcessResult StartAndWait(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingDirectory, const ChildOutput* output)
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

    int outFd = -1;
    int pipeEnds[2] = {-1, -1};
    if (output == nullptr) {
        outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else if (*output == ChildOutput::DevFull) {
        outFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (*output == ChildOutput::BrokenPipe) {
        // The reading end goes at once: every write to the other one fails.
        if (pipe2(pipeEnds, O_CLOEXEC) == 0) {
            close(pipeEnds[0]);
            outFd = pipeEnds[1];
        }
    }
    const bool outReady = outFd >= 0 || (output != nullptr && *output == ChildOutput::Closed);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!outReady || errFd < 0) {
        if (outFd >= 0) close(outFd);
        if (errFd >= 0) close(errFd);
        throw std::runtime_error("RunProcess: cannot create the capture files");
    }

    const pid_t child = fork();
    if (child < 0) {
        if (outFd >= 0) close(outFd);
        close(errFd);
        throw std::runtime_error("RunProcess: fork failed");
    }
    if (child == 0) {
        // dup2 clears close-on-exec on the copies, so only 1 and 2 survive.
        if ((outFd >= 0 && dup2(outFd, STDOUT_FILENO) < 0) || dup2(errFd, STDERR_FILENO) < 0) {
            FailInChild(errFd, "RunProcess: dup2");
        }
        if (outFd < 0) {
            close(STDOUT_FILENO);
        }
        // A parent that ignores SIGPIPE would pass that on; the child gets
        // the default action, under which a write to a broken pipe ends it.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &defaultAction, nullptr);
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
    if (outFd >= 0) {
        close(outFd);
    }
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
    result.out = output == nullptr ? ReadWholeFile(outPath) : std::string();
    result.err = ReadWholeFile(errPath);
    return result;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory)
{
    return StartAndWait(program, arguments, workingDirectory, nullptr);
}

ProcessResult RunProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                                   ChildOutput output)
{
    return StartAndWait(program, arguments, std::string(), &output);
}

#else

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>

namespace {

std::wstring Widen(const std::string& text)
{
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Closes a handle when it goes out of scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return handle; }
    HANDLE* Out() { return &handle; }
    void Close()
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
        handle = nullptr;
    }

private:
    HANDLE handle = nullptr;
};

// A pipe whose write end the child inherits and whose read end stays here.
void MakeChildPipe(OwnedHandle& read, OwnedHandle& write)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(read.Out(), write.Out(), &inheritable, 0) ||
        !SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("RunProcess: cannot create a pipe");
    }
}

// Everything the pipe delivers until the writer closes it.
std::string ReadToEnd(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory)
{
    const std::wstring programW = Widen(program);
    std::wstring commandLine = Widen(WindowsCommandLine(program, arguments));
    const std::wstring directory = Widen(workingDirectory);

    OwnedHandle outRead, outWrite, errRead, errWrite;
    MakeChildPipe(outRead, outWrite);
    MakeChildPipe(errRead, errWrite);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
    if (input.Get() == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("RunProcess: cannot open NUL");
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Get();
    PROCESS_INFORMATION process{};
    // The program is named as the application too, so that no search along
    // the command line's words can start another one.
    // Wine now and then fails a start with ERROR_INTERNAL_ERROR when many
    // programs start at once (a parallel ctest); that start is tried again,
    // a few times, a moment later. Any other failure is reported at once.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        started = CreateProcessW(programW.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup, &process);
        startError = started ? 0 : GetLastError();
        if (started || startError != ERROR_INTERNAL_ERROR) {
            break;
        }
        Sleep(100);
    }
    // Only the child may hold the write ends now, so the reads below end
    // when it does.
    outWrite.Close();
    errWrite.Close();
    input.Close();
    if (!started) {
        ProcessResult result;
        result.exitStatus = 127;
        result.err = "RunProcess: CreateProcess failed with error " + std::to_string(startError) + "\n";
        return result;
    }
    OwnedHandle processHandle(process.hProcess);
    OwnedHandle threadHandle(process.hThread);

    // Both pipes are drained at once, one on a thread of its own, so a child
    // that fills one of them never waits for a reader busy with the other.
    ProcessResult result;
    std::thread errReader([&] { result.err = ReadToEnd(errRead.Get()); });
    result.out = ReadToEnd(outRead.Get());
    errReader.join();

    WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(processHandle.Get(), &code)) {
        throw std::runtime_error("RunProcess: GetExitCodeProcess failed");
    }
    // The whole 32-bit code: the tool's status -1 arrives as 0xFFFFFFFF.
    result.exitStatus = static_cast<int>(code);
    return result;
}

#endif
