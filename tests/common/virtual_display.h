// A child process of the test's own, and an Xvfb on a display number it picks
// itself (-displayfd), for tests that open windows of the real program. The
// screen is small, so windows fitted to it are small too.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/run_vortelle.h"

namespace vortelle::testing {

inline bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process, ended by its id.
class Child {
  public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Runs `argv` with its output in `log` and `env` added to its environment.
    bool start(const std::vector<std::string>& argv, const std::string& log,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::FILE* out = std::fopen(log.c_str(), "w");
            if (out) {
                ::dup2(::fileno(out), 1);
                ::dup2(::fileno(out), 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return true;
    }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    // Waits up to `seconds` for the child to end; its exit code, or -1 when it
    // did not end normally or in time (it is then stopped).
    int wait(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

class VirtualDisplay {
  public:
    static constexpr int kScreenWidth = 320, kScreenHeight = 240;

    explicit VirtualDisplay(const std::string& purpose) {
        if (!onPath("Xvfb")) {
            why_ = "Xvfb is not installed (scripts/setup installs it)";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string log =
            ::testing::TempDir() + purpose + "-xvfb-" + std::to_string(::getpid()) + ".log";
        const std::string screen =
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                       "-nolisten", "tcp"},
                      log);
        ::close(fds[1]);
        std::string number;
        pollfd wait = {fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            why_ = "Xvfb did not start: " + readWholeFile(log);
            server_.stop();
            return;
        }
        display_ = ":" + number;
    }

    // Empty when there is no display; skipReason() says why.
    const std::string& display() const { return display_; }
    const std::string& skipReason() const { return why_; }

  private:
    Child server_;
    std::string display_;
    std::string why_;
};

// The test program's one virtual display, started at first use and stopped at
// exit; `name` names its log.
inline VirtualDisplay& programDisplay(const char* name) {
    static VirtualDisplay display(name);
    return display;
}

}  // namespace vortelle::testing

// Skips the test when `screen` (a VirtualDisplay) could not be started.
#define VORTELLE_NEED_DISPLAY(screen)                                        \
    do {                                                                     \
        if ((screen).display().empty())                                      \
            GTEST_SKIP() << "no virtual display: " << (screen).skipReason(); \
    } while (0)
