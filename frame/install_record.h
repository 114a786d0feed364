// The installation record: the program's only persistent state, a 304-byte block at the end
// of TOONWERK.EXE. The struct holds the fields by name; encode/decode give the exact bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pc/types.h"

namespace frame {

inline constexpr std::size_t k_record_size = 304;
inline constexpr std::size_t k_head_marker_offset = 0x04e;
inline constexpr std::size_t k_tail_marker_offset = 0x124;
inline constexpr std::uint16_t k_record_marker = 0x1234;
inline constexpr const char* k_program_file_name = "TOONWERK.EXE";

struct InstallRecord {
    std::string signature_text;  // capacity 45, carried unchanged
    std::string version_text;    // capacity 31, carried unchanged
    std::uint16_t record_marker_head = k_record_marker;
    std::uint16_t imr_port = 0x0021;
    std::uint16_t cassette_in_port = 0x0379;
    std::uint16_t cassette_out_port = 0x0378;
    std::uint16_t user_in_port = 0x0379;
    std::uint16_t user_out_port = 0x0378;
    std::uint16_t yes_io_base = 0x0400;
    std::uint16_t yes_saved_reg6 = 0;
    std::uint16_t yes_saved_reg8 = 0;
    std::uint16_t yes_saved_irq = 0;
    std::uint16_t yes_irq_mask = 0;
    std::uint16_t yes_kbd_irq_bit = 0x0002;
    std::uint16_t yes_screen_ptr_off = 0x0170;
    std::uint16_t yes_screen_seg_add = 0x0e76;
    std::uint16_t model_byte_seg = 0xf000;
    std::uint16_t model_byte_off = 0xfffe;
    std::uint16_t model_byte_cas1 = 0x00ff;
    std::uint16_t machine_type = 0;  // 0 IBM XT, 1 Advance B, 2 IBM AT, 3 Philips YES, 4 MS-DOS
    std::int16_t cassette_port = 1;  // -1 none, 0 CAS1 or USER, 1..4 LPT1..LPT4
    std::uint16_t screen_segment = 0xb800;
    std::uint16_t cas1_confirmed = 0;
    std::uint16_t user_port_present = 0;
    std::uint16_t speed_value = 22;
    std::uint16_t imr_mask_transfer = 0x0099;
    std::uint16_t tape_format = 1;  // 0 BASICODE-1, 1 BASICODE-3, 2 NO_LEADER
    std::array<std::string, 3> format_names{"BASICODE-1", "BASICODE-3", "NO_LEADER"};
    std::array<std::string, 5> machine_names{"IBM XT", "Advance B", "IBM AT", "Philips YES",
                                             "MS-DOS"};
    std::uint16_t alt_screen_segment = 0xb800;
    std::uint16_t color_screen_segment = 0xb800;
    std::uint16_t mono_screen_segment = 0xb000;
    std::uint16_t ansi_output = 0;
    std::uint16_t color_normal = 0x0007;
    std::uint16_t color_highlight = 0x000f;
    std::uint16_t color_blink = 0x001f;
    std::uint16_t timer_out_port_xt = 0x0062;
    std::uint16_t timer_out_port_at = 0x0061;
    std::uint16_t speaker_port = 0x0061;
    std::uint16_t pit_control_port = 0x0043;
    std::uint16_t pit_channel2_port = 0x0042;
    std::uint16_t timer_out_mask = 0x0020;
    std::uint16_t speaker_sound = 0;
    std::uint16_t tone_2400_divisor = 497;
    std::uint16_t data_blocks_per_flush = 48;
    std::uint16_t data_error_mode = 1;
    std::uint16_t interface_variant = 0;
    std::uint16_t input_bit_std = 0x0010;
    std::uint16_t input_bit_variant = 0x0080;
    std::uint16_t soft_write_percent = 195;
    std::uint16_t use_bios = 1;
    std::uint16_t kbd_flags_seg = 0x0040;
    std::uint16_t kbd_flags_off = 0x0017;
    std::uint16_t univ_kbd_irq_bit = 0x0002;
    std::uint16_t ibm_kbd_irq_bit = 0x0002;
    std::uint16_t univ_imr_port = 0x0021;
    std::uint16_t univ_screen_segment = 0xb800;
    std::uint16_t univ_user_in_bit = 0x0010;
    std::uint16_t record_marker_tail = k_record_marker;
    pc::FarPtr saved_exit_handler{};
    pc::FarPtr saved_break_vector{};
    std::uint16_t saved_imr = 0;
};

// The record as shipped in the executable.
InstallRecord shipped_record();

std::array<std::uint8_t, k_record_size> encode(const InstallRecord& record);
InstallRecord decode(std::span<const std::uint8_t, k_record_size> bytes);

// A record changed by hand may hold a machine type or tape format beyond its name table;
// such a value is taken as the shipped one, so that every name lookup stays in its table.
void keep_indexes_in_range(InstallRecord& record);

// A stored field: its record offset and how to read it from a record.
struct StoredField {
    const char* name;
    std::uint16_t offset;
    std::uint16_t (*get)(const InstallRecord&);
};
// The 23 fields that storing writes, in the order in which they are written.
std::span<const StoredField> stored_fields();

}  // namespace frame
