// The full-screen view on a terminal (a pseudo-terminal of a given size): a window too small
// for the 80x25 screen and the status line gets a notice instead of a cut-off screen.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "pc/host_terminal.h"
#include "support/scripted_pc.h"

namespace {

// Runs the program in a terminal of the given size, answers the start-up and stops it; returns
// everything it wrote to the terminal.
std::string run_in_terminal(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    int master = -1;
    const std::string exe = testing_support::toonwerk_exe();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    std::size_t prompts = 0;  // the Return prompts answered
    bool stopped = false;
    auto count = [&out](const char* text) {
        std::size_t n = 0;
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    };
    auto type = [master](const std::string& keys) {
        EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    };
    for (int quiet = 0; quiet < 50;) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) {
            ++quiet;
            continue;
        }
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program has ended
        out.append(buf, static_cast<std::size_t>(n));
        if (stopped) continue;
        // A key typed ahead is flushed by the next prompt: answer each prompt as it is shown.
        if (out.find("needs 80x26") != std::string::npos) {
            ::kill(pid, SIGTERM);
            stopped = true;
        } else if (out.find("hoofdmenu") != std::string::npos) {
            type("0\r");
            stopped = true;
        } else if (count("returntoets") > prompts) {
            prompts = count("returntoets");
            type("\r");
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

TEST(TerminalView, AWindowTooSmallGetsANotice) {
    struct Case {
        int columns, rows;
        bool notice;
    };
    const Case cases[] = {{60, 20, true}, {79, 26, true}, {80, 25, true}, {80, 26, false}, {132, 50, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(!pc::too_small_notice(c.columns, c.rows).empty(), c.notice) << c.columns << "x" << c.rows;
        const std::string out = run_in_terminal(c.columns, c.rows);
        const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        EXPECT_EQ(out.find("The terminal is " + size + "; the screen of TOONWERK needs 80x26") !=
                      std::string::npos,
                  c.notice)
            << size;
        EXPECT_EQ(out.find("hoofdmenu") != std::string::npos, !c.notice) << size;
    }
    EXPECT_TRUE(pc::too_small_notice(0, 0).empty()) << "a terminal that does not say its size";
}

}  // namespace
