// The screen check at start-up: which text screen the program may write to directly.

#include <string_view>

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"

namespace setup {

namespace {

// Reads the BIOS video mode, when BIOS use is allowed, and derives from it the segment for direct
// screen output and whether the format suits the program. The mode is kept in the setup state,
// with -1 when it was not asked. The mode gives a first choice of segment, which the special
// machine modes and then the no-output flag may override, so those steps must keep their order.
// Segment 0 means that no screen segment was chosen.
std::string_view mode_text(std::int16_t mode) {
    switch (mode) {
        case 0:
            return "tekst 40x25, z/w";
        case 1:
            return "tekst 40x25, kleur";
        case 2:
            return "tekst 80x25, z/w";
        case 3:
            return "tekst 80x25, kleur";
        case 4:
            return "grafisch 320x200, kleur";
        case 5:
            return "grafisch 320x200, z/w";
        case 6:
            return "grafisch 640x200, z/w";
        case 7:
            return "monochroom kaart, 80x25";
        case 13:
        case 14:
        case 15:
        case 16:
            return "EGA kaart (ongeschikt grafisch device)";
        default:
            return "ongeschikt grafisch device geinstalleerd";
    }
}

void read_screen_mode(Program& p) { p.setup.screen_mode = p.pc.bios_video_mode(); }

void show_screen_mode(Program& p) {
    frame::write(p, "De huidige video-mode= ");
    frame::highlight_on(p);
    read_screen_mode(p);
    frame::write_line(p, mode_text(p.setup.screen_mode));
    frame::highlight_off(p);
    frame::write_line(p);
}

}  // namespace

void screen_check(Program& p) {
    auto& r = p.record;
    auto& f = p.flags;
    bool suitable = false;
    r.screen_segment = 0;
    if (f.may_use_bios)
        show_screen_mode(p);
    else
        p.setup.screen_mode = -1;

    // The 40-column modes 0 and 1 get a segment but still count as unsuitable; graphics modes and
    // -1 keep segment 0.
    switch (p.setup.screen_mode) {
        case 0:
        case 1:
            r.screen_segment = r.color_screen_segment;
            break;
        case 2:
        case 3:
            suitable = true;
            r.screen_segment = r.color_screen_segment;
            break;
        case 7:
            suitable = true;
            r.screen_segment = r.mono_screen_segment;
            break;
        default:
            break;
    }

    // These modes replace whatever the video mode selected, and an alternative segment of 0 turns
    // screen output off.
    if (f.yes_mode || f.msdos_mode) {
        r.screen_segment = r.alt_screen_segment;
        if (r.screen_segment == 0) f.no_screen_output = true;
    }
    // Warns only when a segment has to be withdrawn, so an alternative segment of 0 passes without
    // this message.
    if (f.no_screen_output && r.screen_segment != 0) {
        r.screen_segment = 0;
        frame::write_warning_label(p);
        frame::write_line(p, "Er is geen schermuitvoer mogelijk.");
    }
    if (!suitable) {
        frame::write_line(p, "Het huidige schermformaat is niet geschikt om te worden gebruikt");
        frame::write_line(p, "voor dit programma. Raadpleeg de handleiding voor meer informatie!");
        frame::wait_for_return(p);
        frame::write_line(p);
    }
}

}  // namespace setup
