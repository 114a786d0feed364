/*
 * Puts the terminal into raw mode and its alternate screen, reads typed bytes, and paints text
 * cells as escape sequences. The constructor saves the settings, and restore(), called directly or
 * by the destructor, puts them back once. File-level flags mirror the object's state so that a
 * signal handler can do the same without the object. draw() builds a whole frame as one string and
 * writes it only if it differs from the last one.
 */
#include "pc/host_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "pc/code_page.h"

namespace pc {

struct HostTerminal::Saved {
    termios tio;
};

namespace {

// What a signal handler needs to give the user the terminal back. A signal reaches the process,
// not an object, so this is the one place the terminal state is kept outside its owner.
termios g_saved_tio;
volatile std::sig_atomic_t g_raw = 0;
volatile std::sig_atomic_t g_view = 0;
volatile std::sig_atomic_t g_resized = 0;

void restore_on_signal(int sig) {
    if (g_raw) ::tcsetattr(0, TCSANOW, &g_saved_tio);
    if (g_view) {
        // Sent with write() because stdio is not safe to call in a signal handler.
        static const char k_leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
        [[maybe_unused]] const ssize_t n = ::write(1, k_leave, sizeof k_leave - 1);
    }
    // With the default action back in place, raising the signal again ends the process with that
    // signal as its cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void note_resize(int) { g_resized = 1; }

void install_handlers() {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        std::signal(sig, restore_on_signal);
    std::signal(SIGWINCH, note_resize);
}

// The window's columns and lines, or 0 and 0 when the terminal does not say.
void window_size(int& columns, int& rows) {
    winsize ws{};
    columns = rows = 0;
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    }
}

}  // namespace

std::string too_small_notice(int columns, int rows) {
    // An 80x25 window gets the notice, since the status line needs row 26; an unknown size (0x0)
    // does not.
    if (columns <= 0 || rows <= 0 || (columns >= 80 && rows >= 26)) return {};
    return "The terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
           "; the screen of TOONWERK needs 80x26 (80 columns, 26 lines). Make the window "
           "larger: the program goes on meanwhile.";
}

HostTerminal::HostTerminal(bool keyboard, bool view) : keyboard_(keyboard), view_(view) {
    // When input is a pipe or file, raw_ stays false, yet read_available() still reads it.
    if (keyboard_ && ::isatty(0)) {
        saved_ = new Saved;
        if (::tcgetattr(0, &saved_->tio) == 0) {
            termios raw = saved_->tio;
            // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT; without ICRNL
            // below, Enter arrives as 13, not 10.
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
            raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            raw_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
            // The copy is filled before g_raw is set, so the handler cannot restore from an empty
            // one.
            g_saved_tio = saved_->tio;
            g_raw = raw_ ? 1 : 0;
        }
    }
    if (view_) {
        std::fputs("\x1b[?1049h\x1b[?25l\x1b[2J", stdout);
        std::fflush(stdout);
        g_view = 1;
    }
    if (raw_ || view_) install_handlers();
}

HostTerminal::~HostTerminal() {
    restore();
    delete saved_;
}

void HostTerminal::restore() {
    if (raw_) {
        ::tcsetattr(0, TCSANOW, &saved_->tio);
        raw_ = false;
        g_raw = 0;
    }
    if (view_) {
        std::fputs("\x1b[0m\x1b[?25h\x1b[?1049l", stdout);
        std::fflush(stdout);
        view_ = false;
        g_view = 0;
    }
}

std::vector<std::uint8_t> HostTerminal::read_available(int timeout_ms) {
    std::vector<std::uint8_t> bytes;
    if (!keyboard_) return bytes;
    pollfd pfd{0, POLLIN, 0};
    int wait = timeout_ms;
    while (::poll(&pfd, 1, wait) > 0 && (pfd.revents & POLLIN)) {
        std::uint8_t buf[64];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
        // Only the first poll may wait; later passes just drain what is already there.
        wait = 0;
    }
    return bytes;
}

void HostTerminal::draw(const std::uint8_t* cells, int cursor_column, int cursor_row,
                        const std::string& status) {
    if (!view_) return;
    // CGA has blue in bit 0 and red in bit 2, ANSI the reverse. Attribute 0x1E gives foreground 6
    // -> 3, bright, and background 1 -> 4, so "0;1;33;44m".
    static constexpr int k_cga_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out = "\x1b[H";
    if (g_resized) {  // the window changed: draw everything again
        // Cleared before the size is read, so a resize arriving meanwhile sets it again for the
        // next draw.
        g_resized = 0;
        last_frame_.clear();
        out = "\x1b[2J\x1b[H";
        size_checked_ = false;
    }
    if (!size_checked_) {
        int columns = 0, rows = 0;
        window_size(columns, rows);
        notice_ = too_small_notice(columns, rows);
        size_checked_ = true;
    }
    if (!notice_.empty()) {  // a window too small for the screen gets a notice in its place
        const std::string frame = "\x1b[0m\x1b[2J\x1b[H" + notice_;
        if (frame != last_frame_) {
            last_frame_ = frame;
            std::fwrite(frame.data(), 1, frame.size(), stdout);
            std::fflush(stdout);
        }
        return;
    }
    if (last_frame_.rfind("\x1b[0m\x1b[2J", 0) == 0) out = "\x1b[2J\x1b[H";
    // No attribute equals -1, so the first cell sets its colours and a frame does not depend on
    // the one before.
    int last_attr = -1;
    for (int row = 0; row < 25; ++row) {
        out += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (int col = 0; col < 80; ++col) {
            const std::uint8_t ch = cells[(row * 80 + col) * 2];
            const std::uint8_t attr = cells[(row * 80 + col) * 2 + 1];
            if (attr != last_attr) {
                const int fg = attr & 7, bg = (attr >> 4) & 7;
                out += "\x1b[0;";
                if (attr & 8) out += "1;";
                if (attr & 0x80) out += "5;";
                out += std::to_string(30 + k_cga_to_ansi[fg]) + ";" +
                       std::to_string(40 + k_cga_to_ansi[bg]) + "m";
                last_attr = attr;
            }
            if (ch >= 0x80)  // the PC's character as it looks (é, box drawing, ...)
                out += cp437_to_utf8(std::string(1, static_cast<char>(ch)));
            else
                out += (ch >= 0x20 && ch < 0x7f) ? static_cast<char>(ch) : (ch == 0 ? ' ' : '.');
        }
    }
    // The final erase runs after the colour reset, removing the rest of a longer earlier status.
    out += "\x1b[0m\x1b[26;1H\x1b[7m" + status.substr(0, 80) + "\x1b[0m\x1b[K";
    out += "\x1b[" + std::to_string(cursor_row + 1) + ";" + std::to_string(cursor_column + 1) +
           "H\x1b[?25h";
    if (out == last_frame_) return;
    last_frame_ = out;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void HostTerminal::bell() {
    std::fputc('\a', stdout);
    std::fflush(stdout);
}

}  // namespace pc
