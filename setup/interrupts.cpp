// Interrupt survey and suppression: which hardware interrupts are masked during transfers,
// for the 8259 (IBM-compatible machines, universal MS-DOS mode) and for the Philips YES.

#include <array>
#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"

namespace setup {

namespace {

// Indexed by the bit number in the 8259 mask: entry 0 is INT 8 and entry 7 is INT F, so the order
// must not change.
constexpr std::array<const char*, 8> k_8259_lines{
    "INT 8: tijdklok",
    "INT 9: toetsenbord",
    "INT A: (gereserveerd ?)",
    "INT B: tweede seriele poort",
    "INT C: eerste seriele poort",
    "INT D: harde schijf ?",
    "INT E: diskette",
    "INT F: printer",
};

// Indexed by the bit number in the YES enable register, where bit n stands for INT 40h + n.
constexpr std::array<const char*, 8> k_yes_lines{
    "INT 40: timer 1",        "INT 41: keyboard (or timer 2)",
    "INT 42: EXTINT/EINT1",   "INT 43: timer 3 or timers 3 & 5",
    "INT 44: serial receive", "INT 45: serial transmit",
    "INT 46: timer 4",        "INT 47: timer 5 or printer (port 2)",
};

// An offset, to be added to yes_io_base before the port is read.
constexpr std::uint16_t k_yes_irq_register = 0x0a;

void write_survey_intro(Program& p) {
    frame::highlight_off(p);
    frame::write_line(p, "De computer maakt gebruik van een aantal hardware interrupts,");
    frame::write_line(p, std::string("die de werking van ") + frame::k_program_file_name +
                             " nadelig kunnen beinvloeden.");
    frame::write_line(p, "De volgende interrupts zijn actief: ");
}

// Shows the old value, offers the new one and returns the value to keep.
std::uint16_t confirm_new_mask(Program& p, std::uint16_t old_value, std::uint8_t new_value) {
    // Only the low byte is shown, but the comparison below uses all 16 bits of the old value. An
    // old value of 0100h is shown as 00 and still differs from a new 00h.
    frame::write_line(p, "De oorspronkelijke waarde was : " +
                             frame::hex_byte(static_cast<std::uint8_t>(old_value)));
    if (new_value != old_value) {
        frame::write_line(p, "De nieuwe waarde zal worden   : " + frame::hex_byte(new_value));
        frame::write(p, "Moet de waarde worden gewijzigd? Type j/N : ");
        const char answer = frame::read_answer_key(p);
        if (answer == 'J' || answer == 'Y') return new_value;
        frame::error_beep(p);
    }
    return old_value;
}

// Any answer other than J or Y counts as no, which matches the capital N in the prompts.
bool yes_answer(Program& p) {
    const char answer = frame::read_answer_key(p);
    return answer == 'J' || answer == 'Y';
}

}  // namespace

void interrupt_survey(Program& p) {
    std::uint8_t mask = 0;
    if (p.flags.msdos_mode) {
        // Port 0 means that no mask register is configured for the universal mode, so there is
        // nothing to read or list.
        if (p.record.univ_imr_port == 0) return;
        mask = p.pc.port_in(p.record.univ_imr_port);
    } else {
        mask = p.pc.port_in(p.record.imr_port);
    }
    // A set bit in the 8259 mask blocks its interrupt. FFh therefore means that none is active,
    // and the intro would announce an empty list.
    if (mask == 0xff) return;
    write_survey_intro(p);
    for (int bit = 0; bit < 8; ++bit)
        if ((mask & (1 << bit)) == 0) frame::write_line(p, k_8259_lines[bit]);
    frame::write_line(p);
}

void suppress_interrupts(Program& p) {
    auto& r = p.record;
    frame::write_heading(p, "  Onderdruk de actieve interrupts.");
    interrupt_survey(p);

    std::uint8_t mask = 0;
    std::uint16_t keyboard_bit = 0;
    if (p.flags.ibm_mode) {
        mask = p.pc.port_in(r.imr_port);
        keyboard_bit = r.ibm_kbd_irq_bit;
    } else if (p.flags.msdos_mode && r.univ_imr_port != 0) {
        mask = p.pc.port_in(r.univ_imr_port);
        keyboard_bit = r.univ_kbd_irq_bit;
    } else {
        frame::error_beep(p);
        return;
    }

    // Starts empty and not from the stored mask, so an interrupt chosen in an earlier session must
    // be chosen again, or the confirmed new value drops it.
    std::uint8_t chosen = 0;
    frame::write_line(p, "In normale gevallen is de onderdrukking van de tijdklok voldoende.");
    frame::write_line(p, "Alleen actieve interrupts kunnen worden onderdrukt. Druk op j(a)");
    frame::write_line(p, "als een interrupt moet worden onderdrukt, anders alleen een return >> ");
    frame::write_line(p);
    for (int n = 0; n < 8; ++n) {
        const auto bit = static_cast<std::uint8_t>(1 << n);
        // A set bit is a line that is already blocked. With a mask of BCh the bits 0, 1 and 6 are
        // clear, so INT 8, INT 9 and INT E are reported as active.
        if ((mask & bit) != 0) continue;
        frame::write(p, "INT " + frame::hex_digit(static_cast<std::uint8_t>(8 + n)) + " is actief");
        // The keyboard line is reported but not offered, so its bit cannot get into the chosen
        // mask. A keyboard_bit of 0 matches no line, and then every active line is offered.
        if (bit == keyboard_bit) {
            frame::line_end(p);
            continue;
        }
        frame::write(p, ", onderdrukken? j/N : ");
        if (yes_answer(p)) chosen |= bit;
    }
    // This changes only the record; the mask register itself is not written here.
    r.imr_mask_transfer = confirm_new_mask(p, r.imr_mask_transfer, chosen);
    frame::wait_for_return(p);
}

void suppress_interrupts_yes(Program& p) {
    auto& r = p.record;
    frame::write_heading(p, "  Onderdruk de actieve interrupts (YES version).");
    const std::uint8_t active =
        p.pc.port_in(static_cast<std::uint16_t>(r.yes_io_base + k_yes_irq_register));
    // The sense is the reverse of the 8259 mask: a set bit is an active interrupt, so 0 means that
    // there is nothing to list.
    if (active != 0) {
        write_survey_intro(p);
        for (int bit = 0; bit < 8; ++bit)
            if ((active & (1 << bit)) != 0) frame::write_line(p, k_yes_lines[bit]);
        frame::write_line(p);
    }

    std::uint8_t chosen = 0;
    frame::write_line(p, "Alleen actieve interrupts kunnen worden onderdrukt. Druk op j(a)");
    frame::write_line(p, "als een interrupt moet worden onderdrukt, anders alleen een return >> ");
    frame::write_line(p);
    for (int n = 0; n < 8; ++n) {
        const auto bit = static_cast<std::uint8_t>(1 << n);
        if ((active & bit) == 0) continue;
        // Unlike suppress_interrupts, this loop only warns about the keyboard and then asks about
        // it like any other interrupt.
        if (bit == r.yes_kbd_irq_bit) {
            frame::highlight_on(p);
            frame::write_line(p, "Waarschuwing: keyboard interrupt?");
            frame::highlight_off(p);
        }
        frame::write(p, "INT 4" + frame::hex_digit(static_cast<std::uint8_t>(n)) +
                            " is actief, onderdrukken? j/N : ");
        if (yes_answer(p)) chosen |= bit;
    }
    // With 13h active, INT 40, 41 and 44 are offered; a yes to the first and the last gives 01h +
    // 10h = 11h.
    r.yes_irq_mask = confirm_new_mask(p, r.yes_irq_mask, chosen);
    frame::wait_for_return(p);
}

}  // namespace setup
