// The tape signal layer: cassette port access and transfer mode, the interrupt hooks,
// half-wave measurement and byte reception, tone generation and byte transmission.
#pragma once

#include <cstdint>
#include <span>

namespace frame {
struct Program;
}

namespace tape {

using frame::Program;

// Cassette port access and transfer mode.
void speaker_data_on(Program& p);
void speaker_data_off(Program& p);
void enter_transfer_mode(Program& p);
void leave_transfer_mode(Program& p);
void yes_user_port_open(Program& p);
void yes_user_port_close(Program& p);
void select_input_bit(Program& p, bool on);
std::uint16_t set_input_mask(Program& p, std::uint16_t mask);
void select_timer_out_port(Program& p, std::uint16_t at_class);
bool check_data_port(Program& p);
bool ctrl_pressed(Program& p);
void clear_ctrl_flag(Program& p);

// Keyboard and timer interrupt hooks.
void install_break_hook(Program& p);
void remove_break_hook(Program& p);
void clear_abort(Program& p);
bool abort_requested(Program& p);
std::int16_t measure_ticks(Program& p);

// Pulse measurement and byte reception.
std::uint16_t measure_half_period(Program& p, std::uint16_t port);
std::uint16_t measure_timer_half_period(Program& p, std::uint16_t port);  // fixed mask 20h
std::int16_t apply_speed_value(Program& p, std::uint16_t s);
std::uint16_t set_leader_minimum(Program& p, std::uint16_t n);
std::uint16_t receive_bytes(Program& p, std::uint16_t port, std::uint16_t display_segment,
                            std::span<std::uint8_t> buffer, std::uint16_t max_count);
std::uint16_t record_half_periods(Program& p, std::uint16_t port, std::span<std::uint8_t> buffer,
                                  std::uint16_t count);
std::uint16_t receive_bit_trace(Program& p, std::uint16_t port, std::span<std::uint8_t> buffer,
                                std::uint16_t count);

// Tone generation and byte transmission.
std::uint16_t send_bytes_timed(Program& p, std::uint16_t out_port, std::uint16_t display_segment,
                               std::uint8_t is_data_block, std::span<const std::uint8_t> source,
                               std::uint16_t count);
std::uint16_t send_bytes_software(Program& p, std::uint16_t half_period_delay,
                                  std::uint16_t out_port, std::uint16_t display_segment,
                                  std::uint8_t is_data_block, std::span<const std::uint8_t> source,
                                  std::uint16_t count);
void tone_timed(Program& p, std::uint16_t out_port, std::uint16_t divisor, std::uint16_t cycles);
void tone_software(Program& p, std::uint16_t out_port, std::uint16_t half_period_delay,
                   std::uint16_t cycles);

}  // namespace tape
