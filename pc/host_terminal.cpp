#include "pc/host_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace pc {

struct HostTerminal::Saved {
    termios tio;
};

HostTerminal::HostTerminal(bool keyboard, bool view) : keyboard_(keyboard), view_(view) {
    if (keyboard_ && ::isatty(0)) {
        saved_ = new Saved;
        if (::tcgetattr(0, &saved_->tio) == 0) {
            termios raw = saved_->tio;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
            raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            raw_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
        }
    }
    if (view_) {
        std::fputs("\x1b[?1049h\x1b[?25l\x1b[2J", stdout);
        std::fflush(stdout);
    }
}

HostTerminal::~HostTerminal() {
    restore();
    delete saved_;
}

void HostTerminal::restore() {
    if (raw_) {
        ::tcsetattr(0, TCSANOW, &saved_->tio);
        raw_ = false;
    }
    if (view_) {
        std::fputs("\x1b[0m\x1b[?25h\x1b[?1049l", stdout);
        std::fflush(stdout);
        view_ = false;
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
        wait = 0;
    }
    return bytes;
}

void HostTerminal::draw(const std::uint8_t* cells, int cursor_column, int cursor_row,
                        const std::string& status) {
    if (!view_) return;
    static constexpr int k_cga_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out = "\x1b[H";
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
            out += (ch >= 0x20 && ch < 0x7f) ? static_cast<char>(ch) : (ch == 0 ? ' ' : '.');
        }
    }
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
