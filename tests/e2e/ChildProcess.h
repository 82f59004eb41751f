// A child process that runs while the test watches it: what it has printed
// so far, the files it holds open, and a signal sent to it part way.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    // Starts `program` with `arguments` (argv[0] is the program), its
    // standard input empty, with TMPDIR set to `temporaryFolder`, every
    // signal unblocked and the stop signals at their default action but
    // for `ignored` (0: none), as nohup leaves SIGHUP.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& temporaryFolder, int ignored = 0)
    {
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> variables = {"TMPDIR=" + temporaryFolder};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (std::string(*variable).rfind("TMPDIR=", 0) != 0) {
                variables.emplace_back(*variable);
            }
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);

        int outPipe[2];
        int errPipe[2];
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid = fork();
        if (pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, 0);
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            for (const int fd : {nothing, outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
                close(fd);
            }
            for (const int signal : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
                std::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(outPipe[1]);
        close(errPipe[1]);
        outFd = outPipe[0];
        errFd = errPipe[0];
        fcntl(outFd, F_SETFL, O_NONBLOCK);
        fcntl(errFd, F_SETFL, O_NONBLOCK);
    }

    ~ChildProcess()
    {
        if (!ended) {
            kill(pid, SIGKILL);
            Wait();
        }
        close(outFd);
        close(errFd);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid; }

    // What it has printed so far on each stream.
    const std::string& Out()
    {
        Drain();
        return out;
    }
    const std::string& Err()
    {
        Drain();
        return err;
    }

    // False once it has ended.
    bool Running()
    {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
        return !ended;
    }

    // Sends `signal` unless it has ended and been waited for (its process
    // number may then be another process's).
    void Signal(int signal) const
    {
        if (!ended) {
            kill(pid, signal);
        }
    }

    // Waits for its end, reading what it prints meanwhile; its wait status.
    int Wait()
    {
        while (Running()) {
            pollfd fds[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
            poll(fds, 2, 10);
            Drain();
        }
        Drain();
        return status;
    }

    // A regular file that it holds open in `folder` (a canonical path): the
    // path the system gives it ("FOLDER/#INODE (deleted)" for a file without
    // a name) and its size; -1 as size while it holds none there.
    struct OpenFile {
        std::string path;
        long long size = -1;
    };
    OpenFile OpenFileIn(const std::string& folder) const
    {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
            struct stat info {};
            if (!linkError && target.rfind(folder + "/", 0) == 0 && stat(entry.path().c_str(), &info) == 0 &&
                S_ISREG(info.st_mode)) {
                return {target, static_cast<long long>(info.st_size)};
            }
        }
        return {};
    }

private:
    void Drain()
    {
        char buffer[4096];
        for (const auto& [fd, text] : {std::pair<int, std::string*>{outFd, &out}, {errFd, &err}}) {
            for (;;) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    text->append(buffer, static_cast<std::size_t>(n));
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;
                }
            }
        }
    }

    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    int status = 0;
    bool ended = false;
    std::string out;
    std::string err;
};
