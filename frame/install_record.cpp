/*
 * Converts the installation record between its struct and a fixed block of 304 bytes, with words
 * stored low byte first and texts stored behind a length byte. Encoding and decoding walk one
 * shared list of word offsets, so the two directions agree on where each word lives. Texts, far
 * pointers and the signed cassette port are handled beside that list, with offsets that must match
 * in both functions. A second table names the fields that can be stored one by one, and a separate
 * step brings bad table indexes back into range after decoding.
 */
#include "frame/install_record.h"

#include <algorithm>
#include <cstring>

namespace frame {

namespace {

// The block's layout: offset of every field.
constexpr std::size_t k_signature_capacity = 45;
// A text field takes one length byte plus its capacity: 1 + 45 bytes end at 0x02e, and 1 + 31 more
// end at 0x04e, where the words begin. Changing a capacity would shift everything behind it.
constexpr std::size_t k_version_capacity = 31;
// With its length byte a format name takes 12 bytes, the step used in encode and decode; three of
// them fill 0x080 up to 0x0a4.
constexpr std::size_t k_format_name_capacity = 11;
// A machine name takes 14 bytes in the same way, and five of them end at 0x0ea, where the words
// resume.
constexpr std::size_t k_machine_name_capacity = 13;

// Offsets are not checked against the block size, so callers must pass positions where the whole
// field fits. The array is held by reference and must outlive the writer.
class Writer {
public:
    explicit Writer(std::array<std::uint8_t, k_record_size>& b) : b_(b) {}
    void word(std::size_t at, std::uint16_t v) {
        b_[at] = static_cast<std::uint8_t>(v & 0xff);
        b_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void text(std::size_t at, const std::string& s, std::size_t capacity) {
        // Text beyond the capacity is cut without an error, and unused places become zero: "IBM
        // XT" is stored as 6, its six characters and seven zeros.
        const std::size_t n = std::min(s.size(), capacity);
        b_[at] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < capacity; ++i)
            b_[at + 1 + i] = i < n ? static_cast<std::uint8_t>(s[i]) : 0;
    }
    void far(std::size_t at, pc::FarPtr p) {
        // Offset before segment is the order in which an 8086 keeps a far pointer in memory.
        word(at, p.offset);
        word(at + 2, p.segment);
    }

private:
    std::array<std::uint8_t, k_record_size>& b_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t, k_record_size> b) : b_(b) {}
    std::uint16_t word(std::size_t at) const {
        return static_cast<std::uint16_t>(b_[at] | (b_[at + 1] << 8));
    }
    std::string text(std::size_t at, std::size_t capacity) const {
        // The length byte comes from the block and may be damaged; limiting it keeps the read from
        // running into the next field.
        const std::size_t n = std::min<std::size_t>(b_[at], capacity);
        return std::string(reinterpret_cast<const char*>(&b_[at + 1]), n);
    }
    pc::FarPtr far(std::size_t at) const { return {word(at), word(at + 2)}; }

private:
    std::span<const std::uint8_t, k_record_size> b_;
};

// Every word field with its offset, for both directions.
template <class Record, class F>
void for_each_word(Record& r, F&& f) {
    // The record is const when encoding and writable when decoding, so this list serves both. A
    // word field left out here would be encoded as zero and would keep its default on decoding.
    f(0x04e, r.record_marker_head);
    f(0x050, r.imr_port);
    f(0x052, r.cassette_in_port);
    f(0x054, r.cassette_out_port);
    f(0x056, r.user_in_port);
    f(0x058, r.user_out_port);
    f(0x05a, r.yes_io_base);
    f(0x05c, r.yes_saved_reg6);
    f(0x05e, r.yes_saved_reg8);
    f(0x060, r.yes_saved_irq);
    f(0x062, r.yes_irq_mask);
    f(0x064, r.yes_kbd_irq_bit);
    f(0x066, r.yes_screen_ptr_off);
    f(0x068, r.yes_screen_seg_add);
    f(0x06a, r.model_byte_seg);
    f(0x06c, r.model_byte_off);
    f(0x06e, r.model_byte_cas1);
    f(0x070, r.machine_type);
    // Offset 0x072 is passed over because cassette_port is signed and cannot bind to the unsigned
    // reference that decode uses; both directions treat it separately.
    f(0x074, r.screen_segment);
    f(0x076, r.cas1_confirmed);
    f(0x078, r.user_port_present);
    f(0x07a, r.speed_value);
    f(0x07c, r.imr_mask_transfer);
    f(0x07e, r.tape_format);
    f(0x0ea, r.alt_screen_segment);
    f(0x0ec, r.color_screen_segment);
    f(0x0ee, r.mono_screen_segment);
    f(0x0f0, r.ansi_output);
    f(0x0f2, r.color_normal);
    f(0x0f4, r.color_highlight);
    f(0x0f6, r.color_blink);
    f(0x0f8, r.timer_out_port_xt);
    f(0x0fa, r.timer_out_port_at);
    f(0x0fc, r.speaker_port);
    f(0x0fe, r.pit_control_port);
    f(0x100, r.pit_channel2_port);
    f(0x102, r.timer_out_mask);
    f(0x104, r.speaker_sound);
    f(0x106, r.tone_2400_divisor);
    f(0x108, r.data_blocks_per_flush);
    f(0x10a, r.data_error_mode);
    f(0x10c, r.interface_variant);
    f(0x10e, r.input_bit_std);
    f(0x110, r.input_bit_variant);
    f(0x112, r.soft_write_percent);
    f(0x114, r.use_bios);
    f(0x116, r.kbd_flags_seg);
    f(0x118, r.kbd_flags_off);
    f(0x11a, r.univ_kbd_irq_bit);
    f(0x11c, r.ibm_kbd_irq_bit);
    f(0x11e, r.univ_imr_port);
    f(0x120, r.univ_screen_segment);
    f(0x122, r.univ_user_in_bit);
    f(0x124, r.record_marker_tail);
    // The two far pointers occupy 0x126 to 0x12d, and this last word ends at 0x130, which is 304.
    f(0x12e, r.saved_imr);
}

// Each field gives its own plain function, whose address fits the pointer in StoredField.
template <std::uint16_t InstallRecord::*Field>
std::uint16_t get(const InstallRecord& r) {
    return r.*Field;
}

std::uint16_t get_cassette_port(const InstallRecord& r) {
    // The value -1, meaning no port, becomes 0xffff, the same word that encode writes.
    return static_cast<std::uint16_t>(r.cassette_port);
}

// Entry order is the writing order, not offset order. The offsets repeat those of for_each_word
// and must be changed together with them. The tape format has no entry here.
constexpr StoredField k_stored[] = {
    {"imr_port", 0x050, &get<&InstallRecord::imr_port>},
    {"cassette_in_port", 0x052, &get<&InstallRecord::cassette_in_port>},
    {"cassette_out_port", 0x054, &get<&InstallRecord::cassette_out_port>},
    {"user_in_port", 0x056, &get<&InstallRecord::user_in_port>},
    {"user_out_port", 0x058, &get<&InstallRecord::user_out_port>},
    {"machine_type", 0x070, &get<&InstallRecord::machine_type>},
    {"cassette_port", 0x072, &get_cassette_port},
    {"screen_segment", 0x074, &get<&InstallRecord::screen_segment>},
    {"alt_screen_segment", 0x0ea, &get<&InstallRecord::alt_screen_segment>},
    {"ansi_output", 0x0f0, &get<&InstallRecord::ansi_output>},
    {"speaker_sound", 0x104, &get<&InstallRecord::speaker_sound>},
    {"cas1_confirmed", 0x076, &get<&InstallRecord::cas1_confirmed>},
    {"user_port_present", 0x078, &get<&InstallRecord::user_port_present>},
    {"speed_value", 0x07a, &get<&InstallRecord::speed_value>},
    {"imr_mask_transfer", 0x07c, &get<&InstallRecord::imr_mask_transfer>},
    {"data_error_mode", 0x10a, &get<&InstallRecord::data_error_mode>},
    {"interface_variant", 0x10c, &get<&InstallRecord::interface_variant>},
    {"use_bios", 0x114, &get<&InstallRecord::use_bios>},
    {"soft_write_percent", 0x112, &get<&InstallRecord::soft_write_percent>},
    {"univ_kbd_irq_bit", 0x11a, &get<&InstallRecord::univ_kbd_irq_bit>},
    {"univ_imr_port", 0x11e, &get<&InstallRecord::univ_imr_port>},
    {"univ_screen_segment", 0x120, &get<&InstallRecord::univ_screen_segment>},
    {"univ_user_in_bit", 0x122, &get<&InstallRecord::univ_user_in_bit>},
};
static_assert(std::size(k_stored) == 23);

}  // namespace

InstallRecord shipped_record() {
    InstallRecord r;
    // Only the two texts need filling in, since the member defaults supply the rest. The version
    // text uses its full capacity of 31, so a longer one would be cut by encode.
    r.signature_text = "Cassette-interface voor BASICODE, versie 3.";  // 43 characters
    r.version_text = "Installatieblok, uitgave 1.0 NL";                // 31 characters
    return r;
}

std::array<std::uint8_t, k_record_size> encode(const InstallRecord& record) {
    std::array<std::uint8_t, k_record_size> b{};
    Writer w(b);
    w.text(0x000, record.signature_text, k_signature_capacity);
    w.text(0x02e, record.version_text, k_version_capacity);
    for_each_word(record, [&](std::size_t at, const std::uint16_t& v) { w.word(at, v); });
    w.word(0x072, static_cast<std::uint16_t>(record.cassette_port));
    for (std::size_t i = 0; i < 3; ++i)
        w.text(0x080 + 12 * i, record.format_names[i], k_format_name_capacity);
    for (std::size_t i = 0; i < 5; ++i)
        w.text(0x0a4 + 14 * i, record.machine_names[i], k_machine_name_capacity);
    w.far(0x126, record.saved_exit_handler);
    w.far(0x12a, record.saved_break_vector);
    return b;
}

InstallRecord decode(std::span<const std::uint8_t, k_record_size> bytes) {
    // The bytes are taken as found: neither the markers nor the index ranges are tested, so
    // keep_indexes_in_range has to run before names are looked up.
    InstallRecord r;
    Reader rd(bytes);
    r.signature_text = rd.text(0x000, k_signature_capacity);
    r.version_text = rd.text(0x02e, k_version_capacity);
    for_each_word(r, [&](std::size_t at, std::uint16_t& v) { v = rd.word(at); });
    r.cassette_port = static_cast<std::int16_t>(rd.word(0x072));
    for (std::size_t i = 0; i < 3; ++i)
        r.format_names[i] = rd.text(0x080 + 12 * i, k_format_name_capacity);
    for (std::size_t i = 0; i < 5; ++i)
        r.machine_names[i] = rd.text(0x0a4 + 14 * i, k_machine_name_capacity);
    r.saved_exit_handler = rd.far(0x126);
    r.saved_break_vector = rd.far(0x12a);
    return r;
}

void keep_indexes_in_range(InstallRecord& record) {
    // The member defaults are enough here, as shipped_record changes only texts. A machine type of
    // 7 becomes 0, and a tape format of 3 becomes 1.
    const InstallRecord shipped;
    if (record.machine_type >= record.machine_names.size())
        record.machine_type = shipped.machine_type;
    if (record.tape_format >= record.format_names.size()) record.tape_format = shipped.tape_format;
}

// The span refers to a static table, so it stays valid for the whole run.
std::span<const StoredField> stored_fields() { return k_stored; }

}  // namespace frame
