#include "StopSignals.h"

#ifdef _WIN32

void RemoveUnfinishedSaveOnStopSignals(const std::string&) {}

#else

#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

// The signals handled: those that end a process by default and that users
// and their tools send to stop one.
constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
// Descriptors searched for the temporary file at most: far more than the
// tool ever holds open.
constexpr rlim_t kMaxDescriptors = 65536;

// Set before the handlers are installed and only read after.
std::string temporaryFolder;
int descriptorLimit = 0;

extern "C" void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    RemoveUnfinishedTemporaryFiles(temporaryFolder.c_str(), descriptorLimit);
    // Dies by the same signal: its default action, raised again and let
    // through at once (it is blocked while its handler runs).
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal);
    sigprocmask(SIG_UNBLOCK, &pending, nullptr);
    errno = savedErrno;
}

}  // namespace

void RemoveUnfinishedSaveOnStopSignals(const std::string& outputPath)
{
    temporaryFolder = TemporaryFolderFor(outputPath);
    struct rlimit limit {};
    descriptorLimit = static_cast<int>(
        getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, kMaxDescriptors) : kMaxDescriptors);

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kStopSignals) {
        // A signal the process was started with ignored (nohup, a background
        // job of a shell without job control) stays ignored.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

#endif
