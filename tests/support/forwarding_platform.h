// A platform that passes every call to a machine. Test platforms that watch or script a few
// calls derive from it and override only those; the polling call stays the Platform's own loop
// of port_in unless a test overrides it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "pc/machine.h"
#include "pc/platform.h"

namespace testing_support {

class ForwardingPlatform : public pc::Platform {
public:
    explicit ForwardingPlatform(pc::Machine& machine) : machine_(machine) {}

    std::uint8_t port_in_slow(std::uint16_t port) override { return machine_.port_in(port); }
    void port_out(std::uint16_t port, std::uint8_t value) override {
        machine_.port_out(port, value);
    }
    void loop_pass() override { machine_.loop_pass(); }
    void loop_passes(std::uint32_t count) override { machine_.loop_passes(count); }
    void spend(pc::Work work) override { machine_.spend(work); }
    std::uint8_t peek_slow(std::uint16_t s, std::uint16_t o) override { return machine_.peek(s, o); }
    void poke(std::uint16_t s, std::uint16_t o, std::uint8_t v) override { machine_.poke(s, o, v); }
    pc::FarPtr get_vector(std::uint8_t n) override { return machine_.get_vector(n); }
    void set_vector(std::uint8_t n, pc::FarPtr e) override { machine_.set_vector(n, e); }
    pc::FarPtr register_entry(std::function<void()> r) override {
        return machine_.register_entry(std::move(r));
    }
    std::uint8_t bios_video_mode() override { return machine_.bios_video_mode(); }
    bool bios_key_waiting() override { return machine_.bios_key_waiting(); }
    std::uint8_t bios_read_key() override { return machine_.bios_read_key(); }
    pc::Console& console() override { return machine_.console(); }
    pc::Dos& dos() override { return machine_.dos(); }

protected:
    pc::Machine& machine_;
};

}  // namespace testing_support
