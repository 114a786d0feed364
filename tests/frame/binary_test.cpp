// The real executable, run as a user would: scripted through a pipe, and under tmux.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/scripted_pc.h"

namespace {

// The code stays -1 when the pipe cannot be opened or the command does not exit normally, for
// instance when a signal ends it. The out field holds standard output only, unless the command
// itself redirects standard error into it.
struct ShellRun {
    int code;
    std::string out;
};

// Runs the command through the shell and reads its output to the end before closing the pipe. That
// order matters: a command with much output could otherwise not finish writing. In a pipeline the
// status is that of the last command, so the tests put the executable there.
ShellRun shell(const std::string& command) {
    ShellRun r{-1, {}};
    std::FILE* f = ::popen(command.c_str(), "r");
    if (!f) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    const int status = ::pclose(f);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The path is looked up once, at the first call, and the returned reference stays valid for the
// rest of the run.
const std::string& exe() {
    static const std::string path = testing_support::toonwerk_exe();
    return path;
}

// The executable in a tmux session of its own (a server by this name), in `dir`, writing its
// exit status to `dir`/exit when it ends.
struct TmuxSession {
    // Held by reference, so the directory must outlive the session. The tests declare it first,
    // which makes it the last to be destroyed.
    const testing_support::TempDir& dir;
    std::string tmux;

    TmuxSession(const testing_support::TempDir& in, const std::string& server)
        : dir(in), tmux("tmux -L " + server) {
        // The session is detached and has a fixed size of 100 by 30, so the captures do not depend
        // on the terminal running the tests. The exit status goes to a file because the pane
        // disappears together with the program.
        shell(tmux + " new-session -d -x 100 -y 30 -s s 'cd " + dir.path().string() + " && " +
              exe() + "; echo EXIT=$? > " + dir.file("exit") + "'");
    }
    // Killing the server also cleans up after a failed check. Its error output is dropped since
    // the server may already have gone when the program ended.
    ~TmuxSession() { shell(tmux + " kill-server 2>/dev/null"); }
    std::string capture() const { return shell(tmux + " capture-pane -p -t s").out; }
    // Polls the visible screen up to 100 times, 100 ms apart, so it gives up after a little over
    // 10 seconds. It returns false then, leaving the caller to report the failure.
    bool wait_for(const std::string& text) const {
        for (int i = 0; i < 100; ++i) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The text becomes part of a shell command, so the shell splits it into words. tmux turns
    // names such as Enter and BSpace into keys and types other words as they stand: "L Enter" is
    // an L followed by Return.
    void keys(const std::string& k) const { shell(tmux + " send-keys -t s " + k); }
    // The exit status line once the program has ended (given 5 s).
    std::string exit_line() const {
        // The redirection creates the file before the status is written into it, so an empty file
        // still counts as a running program.
        for (int i = 0; i < 50 && testing_support::read_file(dir.file("exit")).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return testing_support::read_file(dir.file("exit"));
    }
};

TEST(Binary, ScriptedSessionEndsFromTheMenu) {
    testing_support::TempDir dir;
    // Two Returns pass the opening prompts, then 0 and Return choose stop. The doubled backslashes
    // leave the escapes for printf to expand.
    const ShellRun r = shell("cd " + dir.path().string() + " && printf '\\r\\r0\\r' | " + exe());
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("0=stop  5=trans  6=opties  A=ASCII  L=laad  S=schrijf"), std::string::npos)
        << r.out;
}

TEST(Binary, AScriptThatRunsOutEndsWithAMessage) {
    testing_support::TempDir dir;
    const ShellRun r = shell("cd " + dir.path().string() + " && printf '\\r' | " + exe() + " 2>&1");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.out.find("ran out"), std::string::npos) << r.out;
}

TEST(Binary, AFailingConsoleEndsWithTheErrorCode) {
    testing_support::TempDir dir;
    const ShellRun r =
        shell("cd " + dir.path().string() + " && printf '\\r\\r0\\r' | " + exe() + " >/dev/full; echo $?");
    // Writes to /dev/full fail for lack of space. Only the executable's output goes there, so the
    // status printed by echo is all that reaches the pipe.
    EXPECT_EQ(r.out, "101\n");
}

TEST(Binary, HelpVersionAndBadOptions) {
    EXPECT_EQ(shell(exe() + " --help").code, 0);
    EXPECT_NE(shell(exe() + " --version").out.find("TOONWERK"), std::string::npos);
    EXPECT_EQ(shell(exe() + " --machine vax </dev/null 2>/dev/null").code, 2);
    const ShellRun missing = shell(exe() + " --tape-in /nonexistent.wav </dev/null 2>&1");
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.out.find("/nonexistent.wav"), std::string::npos) << missing.out;
}

TEST(Binary, FullScreenViewUnderTmux) {
    if (shell("command -v tmux >/dev/null && echo yes").out != "yes\n") GTEST_SKIP() << "no tmux";
    testing_support::TempDir dir;
    // The process id in the server name keeps simultaneous test runs apart, so kill-server ends
    // only this run's session.
    const TmuxSession t(dir, "toonwerk-test-" + std::to_string(::getpid()));
    EXPECT_TRUE(t.wait_for("Druk op de returntoets")) << t.capture();
    t.keys("Enter");
    // No text is awaited between the two Returns, so a fixed pause gives the program time to
    // handle the first one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.keys("Enter");
    EXPECT_TRUE(t.wait_for("0=stop  5=trans")) << t.capture();
    const std::string screen = t.capture();
    EXPECT_NE(screen.find("Band:"), std::string::npos) << "the recorder's line under the screen\n"
                                                        << screen;
    t.keys("0 Enter");
    EXPECT_EQ(t.exit_line(), "EXIT=0\n");
}

// Text beyond ASCII, typed on the terminal or given as the script on standard input, arrives
// as UTF-8: each character is one key of the PC's code page (é is 82h, the euro sign none),
// so a backspace takes it away whole, and a name typed with it is the same name on the host.
TEST(Binary, KeysBeyondAsciiAreThePcsCharacters) {
    testing_support::TempDir dir;
    testing_support::write_file(dir.file("PROG.BAS"), "\r1000 A=1\r");
    // "caf", e acute, the euro sign, "x" and a backspace (in octal for printf).
    const std::string script =
        "\\r\\rL\\rPROG.BAS\\rS\\rcaf\\303\\251\\342\\202\\254x\\010.bas\\r\\r0\\r";
    // The name is built as "caf", é, nothing for the euro sign, then an x that the backspace
    // removes, then ".bas". The program loaded from PROG.BAS must therefore turn up unchanged in
    // café.bas.
    const ShellRun r = shell("cd " + dir.path().string() + " && printf '" + script + "' | " + exe());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testing_support::read_file(dir.file("caf\xc3\xa9.bas")), "\r1000 A=1\r") << r.out;
    EXPECT_NE(r.out.find("Geef de filenaam: caf\xc3\xa9"), std::string::npos) << r.out;

    // Skipping leaves the test here, so without tmux the piped half above has still been checked.
    if (shell("command -v tmux >/dev/null && echo yes").out != "yes\n") GTEST_SKIP() << "no tmux";
    const TmuxSession t(dir, "toonwerk-keys-" + std::to_string(::getpid()));
    EXPECT_TRUE(t.wait_for("Druk op de returntoets")) << t.capture();
    t.keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.keys("Enter");
    EXPECT_TRUE(t.wait_for("0=stop  5=trans")) << t.capture();
    t.keys("L Enter");
    EXPECT_TRUE(t.wait_for("Geef de filenaam:")) << t.capture();
    t.keys("PROG.BAS Enter");
    EXPECT_TRUE(t.wait_for("0=stop  5=trans")) << t.capture();
    t.keys("S Enter");
    EXPECT_TRUE(t.wait_for("Geef de filenaam:")) << t.capture();
    // The inner quotes are for the shell. The two backspaces remove y and x; since the euro sign
    // gave no key, the ü remains and the name becomes "nü.bas".
    t.keys("'n\xc3\xbc\xe2\x82\xacxy' BSpace BSpace '.bas'");
    EXPECT_TRUE(t.wait_for("Geef de filenaam: n\xc3\xbc.bas")) << t.capture();
    t.keys("Enter");
    EXPECT_TRUE(t.wait_for("0=stop  5=trans")) << t.capture();
    t.keys("0 Enter");
    EXPECT_EQ(t.exit_line(), "EXIT=0\n");
    EXPECT_EQ(testing_support::read_file(dir.file("n\xc3\xbc.bas")), "\r1000 A=1\r");
}

}  // namespace

namespace {

// Each bad option must end the run with code 2 and a message naming the problem. A list is checked
// beyond its first value, as "378,zz" shows, and values that are valid alone are refused when they
// clash, such as one port for two printers or one file for both tape directions.
TEST(Binary, OptionValuesAreCheckedStrictly) {
    struct Case {
        const char* args;
        const char* message;
    } const cases[] = {
        {"--bogus", "unknown option --bogus"},
        {"--pot 5", "bad value for --pot"},
        {"--lpt 378,zz", "bad value for --lpt"},
        {"--key-at x:1", "bad value for --key-at"},
        {"--cpu-khz abc", "bad value for --cpu-khz"},
        {"--tape-in /tmp/same.wav --tape-out /tmp/same.wav", "cannot be played and recorded"},
        {"--lpt 3bc,3bc", "claimed by LPT1 and by LPT2"},
    };
    for (const Case& c : cases) {
        const ShellRun r = shell(exe() + " " + c.args + " </dev/null 2>&1");
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
    }
}

}  // namespace
