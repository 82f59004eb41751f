// Shell scripts run as root in a mount namespace of their own, so that a test
// can mount a small tmpfs (filled up, or read-only) that no other process
// sees and that goes away when the script ends.
#pragma once

#include "RunProcess.h"
#include "TempDir.h"

#include <string>
#include <unistd.h>
#include <vector>

// Runs `script` with /bin/sh in a private mount namespace; $1, $2, ... are
// `arguments`.
inline ProcessResult RunWithPrivateMounts(const std::string& script, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProcess("/usr/bin/unshare", command);
}

// Why such scripts cannot mount here, or "" when they can. Probed once.
inline const std::string& PrivateMountsUnavailable()
{
    static const std::string reason = [] {
        if (geteuid() != 0) {
            return std::string("mounting a tmpfs needs root");
        }
        if (access("/usr/bin/unshare", X_OK) != 0) {
            return std::string("/usr/bin/unshare is missing");
        }
        TempDir mountPoint;
        const ProcessResult probe =
            RunWithPrivateMounts("mount -t tmpfs -o size=16k tmpfs \"$1\"", {mountPoint.Path().string()});
        if (probe.exitStatus != 0) {
            return "cannot mount a tmpfs in a private mount namespace: " + probe.err;
        }
        return std::string();
    }();
    return reason;
}
