// The sound server's client libraries (libpulse-simple and libpulse), loaded when a live
// device is first opened or listed, so that a session with tape images never loads them: the
// few functions the live devices call, resolved by name.
#pragma once

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <memory>
#include <string>

namespace pc::detail {

struct PulseLibrary {
    // libpulse-simple
    decltype(&pa_simple_new) simple_new;
    decltype(&pa_simple_free) simple_free;
    decltype(&pa_simple_read) simple_read;
    decltype(&pa_simple_write) simple_write;
    decltype(&pa_simple_drain) simple_drain;
    decltype(&pa_simple_get_latency) simple_get_latency;
    // libpulse
    decltype(&pa_strerror) strerror;
    decltype(&pa_usec_to_bytes) usec_to_bytes;
    decltype(&pa_mainloop_new) mainloop_new;
    decltype(&pa_mainloop_free) mainloop_free;
    decltype(&pa_mainloop_get_api) mainloop_get_api;
    decltype(&pa_mainloop_prepare) mainloop_prepare;
    decltype(&pa_mainloop_poll) mainloop_poll;
    decltype(&pa_mainloop_dispatch) mainloop_dispatch;
    decltype(&pa_context_new) context_new;
    decltype(&pa_context_connect) context_connect;
    decltype(&pa_context_disconnect) context_disconnect;
    decltype(&pa_context_unref) context_unref;
    decltype(&pa_context_get_state) context_get_state;
    decltype(&pa_context_errno) context_errno;
    decltype(&pa_context_get_server_info) context_get_server_info;
    decltype(&pa_context_get_source_info_list) context_get_source_info_list;
    decltype(&pa_context_get_sink_info_list) context_get_sink_info_list;
    decltype(&pa_operation_get_state) operation_get_state;
    decltype(&pa_operation_unref) operation_unref;
};

// The loaded libraries, shared by whoever uses them (the dynamic loader keeps one copy in the
// process however often this is called); null, with an error text, when a library or one of
// its functions cannot be found.
std::shared_ptr<const PulseLibrary> load_pulse_library(std::string& error);

}  // namespace pc::detail
