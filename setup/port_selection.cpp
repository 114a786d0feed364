// Cassette-port detection, selection and display.
//
// A cassette port is CAS1 (the built-in port of the first IBM PC and the Advance B), the
// USER port (Philips YES, universal MS-DOS mode), or one of the printer ports LPT1..LPT4
// with the cassette interface on it. CAS1 and USER share selection number 0.

#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"

namespace setup {

namespace {

// CAS1 has only an input address here; select_cassette_port stores 0 as its output address.
constexpr std::uint16_t k_cas1_in_port = 0x62;

// BIOS printer table: LPTn base address at 0040:(0006 + 2n).
std::uint16_t printer_base(Program& p, int n) {
    return p.pc.peek_word(pc::k_bios_data_segment,
                          static_cast<std::uint16_t>(pc::k_printer_table_offset + 2 * (n - 1)));
}

// The selected printer port's stored addresses no longer match the BIOS table: the port
// has moved (another printer card or BIOS) since the selection was stored.
bool moved(Program& p, int n) {
    const std::uint16_t base = printer_base(p, n);
    // These are the two values that select_cassette_port stores. With 378h in the table, the
    // record must hold 378h for output and 379h for input, or the port counts as moved.
    return p.record.cassette_out_port != base || p.record.cassette_in_port != base + 1;
}

// An imr_port of 22h settles the matter without a look at the model byte. Otherwise the byte at
// the recorded address must equal the recorded CAS1 model value.
bool has_cas1_port(Program& p) {
    if (!p.flags.ibm_mode) return false;
    if (p.record.imr_port == 0x22) return true;
    const std::uint8_t model = p.pc.peek(p.record.model_byte_seg, p.record.model_byte_off);
    return model == p.record.model_byte_cas1;
}

void show_selected_port(Program& p) {
    const int port = p.record.cassette_port;
    if (port >= 0 && port <= 4) {
        frame::write(p, "Cassettepoort ");
        frame::highlight_on(p);
        // CAS1 and USER share number 0, so the flag decides the name. It is unambiguous because
        // check_ports_at_startup leaves at most one of the two flags set.
        if (port == 0)
            frame::write(p, p.flags.cas1_available ? "CAS1" : "USER");
        else
            frame::write(p, "LPT" + std::to_string(port));
        frame::highlight_off(p);
        frame::write(p, " is geselecteerd.");
        frame::line_end(p);
    } else {
        frame::highlight_on(p);
        frame::write_line(p, "Er is geen cassettepoort geselecteerd.");
        frame::highlight_off(p);
        frame::error_beep(p);
    }
}

void show_port_summary(Program& p) {
    if (p.flags.cas1_available)
        frame::write_line(p, "Het systeem beschikt over een cassettepoort.");
    if (p.flags.user_port_available)
        frame::write_line(p, "Het systeem beschikt over een user-poort.");
    const int n = count_printer_ports(p);
    if (n != 0) {
        frame::write(p, "Het systeem beschikt over ");
        if (n == 1)
            frame::write(p, "een printerpoort.");
        else
            frame::write(p, std::to_string(n) + " printerpoorten.");
        frame::line_end(p);
    }
    frame::write_line(p);
}

void list_available_ports(Program& p) {
    const auto& f = p.flags;
    const int n = count_printer_ports(p);
    if (!f.cas1_available && !f.printer_ports_available && !f.user_port_available) {
        frame::write_line(p, "Er is geen beschikbare cassettepoort.");
        frame::error_beep(p);
        frame::wait_for_return(p);
        return;
    }
    frame::write_line(p, "De volgende poorten zijn beschikbaar voor het aansluiten");
    frame::write_line(p, "van de cassetterecorder op de cassette-interface:");
    if (f.cas1_available || f.user_port_available) {
        if (p.record.cassette_port == 0) frame::highlight_on(p);
        if (f.cas1_available) {
            frame::write_line(p, "0.  CAS1");
            frame::highlight_off(p);
        } else {
            frame::write(p, "0.  USER");
            frame::highlight_off(p);
            frame::write(p, " : " + frame::hex_word(p.record.user_out_port));
            frame::line_end(p);
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (i == p.record.cassette_port) frame::highlight_on(p);
        frame::write(p, std::to_string(i) + ".  LPT" + std::to_string(i));
        frame::highlight_off(p);
        frame::write(p, " : " + frame::hex_word(printer_base(p, i)));
        frame::line_end(p);
    }
}

}  // namespace

// Counts up to the first zero entry, at most four. A table of 378h, 0, 278h gives 1, so the result
// is also the highest LPT number that can be selected without a gap.
int count_printer_ports(Program& p) {
    if (!p.flags.ibm_mode) return 0;
    int n = 0;
    while (n < 4 && printer_base(p, n + 1) != 0) ++n;
    return n;
}

// Stores the port number together with its addresses. A refused number only beeps and leaves the
// record as it was. The availability flags must be set before the call, because they decide what
// is accepted.
void select_cassette_port(Program& p, int n) {
    auto& r = p.record;
    if (n == 0) {
        if (p.flags.cas1_available) {
            r.cassette_in_port = k_cas1_in_port;
            r.cassette_out_port = 0;
            r.cassette_port = 0;
        } else if (p.flags.user_port_available) {
            r.cassette_in_port = r.user_in_port;
            r.cassette_out_port = r.user_out_port;
            r.cassette_port = 0;
        } else {
            frame::error_beep(p);
        }
    } else if (n >= 1 && n <= 4) {
        if (!p.flags.printer_ports_available) {
            frame::error_beep(p);
            return;
        }
        const std::uint16_t base = printer_base(p, n);
        r.cassette_in_port = static_cast<std::uint16_t>(base + 1);
        r.cassette_out_port = base;
        const auto control = static_cast<std::uint16_t>(base + 2);
        // Reads the control register first, so that bits 2 and 3 are set and the other bits are
        // written back as read.
        p.pc.port_out(control, static_cast<std::uint8_t>(p.pc.port_in(control) | 0x0c));
        r.cassette_port = static_cast<std::int16_t>(n);
    } else if (n == -1) {
        // -1 stands for no selection; the addresses are zeroed with it so that no old port remains
        // in the record.
        r.cassette_in_port = 0;
        r.cassette_out_port = 0;
        r.cassette_port = -1;
    } else {
        frame::error_beep(p);
    }
}

// The order matters: the USER and CAS1 flags are settled first, then the printer flag, and only
// then is a port selected, since select_cassette_port relies on all three.
void check_ports_at_startup(Program& p) {
    auto& r = p.record;
    auto& f = p.flags;
    f.user_port_available = r.user_port_present == 1 && r.user_in_port != 0;

    const bool cas1_seen = has_cas1_port(p);
    // Only an answer given in install mode can set cas1_confirmed to 1 here. Outside it the
    // message is shown for an unconfirmed port, and the stored value decides.
    if (cas1_seen && (r.cas1_confirmed == 0 || f.install_mode)) {
        frame::write_line(p, "Het systeem beschikt kennelijk over een cassettepoort.");
        if (f.install_mode) {
            frame::write(p,
                         "Indien uw systeem er echt geen bezit, type dan n(ee) in. Type J/n >> ");
            const char answer = frame::read_answer_key(p);
            frame::line_end(p);
            // Only N refuses; any other answer confirms the port, in line with the capital J in
            // the prompt.
            r.cas1_confirmed = answer == 'N' ? 0 : 1;
        }
    }
    // Drops a confirmation stored earlier when the port is no longer detected.
    if (!cas1_seen && r.cas1_confirmed == 1) r.cas1_confirmed = 0;
    f.cas1_available = r.cas1_confirmed == 1;

    // Both ports would be selection 0, so one has to give way. N also clears user_port_present in
    // the record, while any other answer changes only the CAS1 flag.
    if (f.cas1_available && f.user_port_available) {
        frame::error_beep(p);
        frame::write_line(p, "Gelijktijdig gebruik van CAS1 en USER cassettepoort.");
        frame::write(p, "Type J(a) als de USER poort gebruikt dient te worden, type J/n >> ");
        const char answer = frame::read_answer_key(p);
        frame::line_end(p);
        if (answer == 'N') {
            f.user_port_available = false;
            r.user_port_present = 0;
        } else {
            f.cas1_available = false;
        }
    }

    if (f.install_mode) show_port_summary(p);

    const int n = count_printer_ports(p);
    // Must precede the selection below, which refuses LPT numbers while this flag is false.
    f.printer_ports_available = n >= 1 && n <= 4;

    // A stored number outside 0 to n falls back to LPT1: with two printer ports, a stored 3 or -1
    // becomes 1.
    if ((r.cassette_port < 0 || r.cassette_port > n) && n > 0)
        select_cassette_port(p, 1);
    else if (n == 1 && !f.cas1_available)
        select_cassette_port(p, 1);
    else if (r.cassette_port >= 1 && r.cassette_port <= n && moved(p, r.cassette_port))
        select_cassette_port(p, r.cassette_port);  // same port, new address
    // With n = 0 none of the branches above can apply, so the choice is made here: port 0 if CAS1
    // or USER exists, otherwise no port.
    if (n == 0) select_cassette_port(p, f.cas1_available || f.user_port_available ? 0 : -1);

    show_selected_port(p);
}

void port_selection_dialogue(Program& p) {
    frame::write_heading(p, "   Selectie cassette-datapoort");
    list_available_ports(p);
    const int low = p.flags.cas1_available || p.flags.user_port_available ? 0 : 1;
    const int n = count_printer_ports(p);
    // The number of choices is n - low + 1. CAS1 with one printer port gives 1 - 0 = 1, so two
    // choices and a question. LPT1 alone gives 1 - 1 = 0, and the question comes only in install
    // mode. With no port at all the result is 0 - 1 = -1, and neither branch runs.
    if (n - low > 0 || (p.flags.install_mode && n - low >= 0)) {
        frame::write(p, "Kies een nummer tussen " + std::to_string(low) + " en " +
                            std::to_string(n) + " >> ");
        const char key = frame::read_answer_key(p);
        // Comparing characters is enough because n is at most 4, so every choice is a single
        // digit.
        if (key >= '0' + low && key <= '0' + n)
            select_cassette_port(p, key - '0');
        else
            frame::error_beep(p);
    } else if (low == 0 || n == 1) {
        // Here low is the only possible choice, so it is selected without asking.
        select_cassette_port(p, low);
    }
}

}  // namespace setup
