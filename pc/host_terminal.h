// The host terminal: raw-mode keyboard and a full-screen, coloured view of the text screen
// with the recorder's state beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The notice shown in place of the screen in a window smaller than 80 columns and 26 lines
// ("" when the window is large enough or its size is not known).
std::string too_small_notice(int columns, int rows);

class HostTerminal {
public:
    HostTerminal(bool keyboard, bool view);
    ~HostTerminal();
    HostTerminal(const HostTerminal&) = delete;
    HostTerminal& operator=(const HostTerminal&) = delete;

    // Bytes typed since the last call, without waiting (or waiting up to timeout_ms).
    std::vector<std::uint8_t> read_available(int timeout_ms = 0);
    // Draws the 80x25 screen (character and attribute pairs) and a status line under it.
    void draw(const std::uint8_t* cells, int cursor_column, int cursor_row,
              const std::string& status);
    void bell();
    void restore();
    bool view() const { return view_; }

private:
    bool keyboard_;
    bool view_;
    bool raw_ = false;
    std::string last_frame_;
    bool size_checked_ = false;
    std::string notice_;
    struct Saved;
    Saved* saved_ = nullptr;
};

}  // namespace pc
