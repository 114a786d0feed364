/*
 * Loads two shared libraries at run time and fills a table of function pointers from them. Both
 * are opened first, then each entry is looked up by name; the first failure writes the error text
 * and ends the load with null. On success the error text is left as it was.
 */
#include "pc/detail/pulse_library.h"

#include <dlfcn.h>

namespace pc::detail {

namespace {

// The libraries stay in the process once loaded (their threads and handlers may outlive a
// stream), so closing a handle only drops the reference.
struct Handles {
    void* simple = nullptr;
    void* pulse = nullptr;
    ~Handles() {
        // A load that failed part way leaves a handle null, and it is skipped here.
        if (simple) ::dlclose(simple);
        if (pulse) ::dlclose(pulse);
    }
};

// Keeps the handles in the same object as the pointers, so both live equally long.
struct Loaded : PulseLibrary {
    Handles handles;
};

void* open_library(const char* name, std::string& error) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void* h = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) error = std::string("the sound server's library cannot be loaded: ") + ::dlerror();
    return h;
}

// F is deduced from the table's field, so the cast takes the type the header declares.
template <typename F>
bool resolve(void* library, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (!function) error = std::string("the sound server's library lacks ") + name;
    return function != nullptr;
}

}  // namespace

std::shared_ptr<const PulseLibrary> load_pulse_library(std::string& error) {
    auto l = std::make_shared<Loaded>();
    l->handles.simple = open_library("libpulse-simple.so.0", error);
    if (!l->handles.simple) return nullptr;
    l->handles.pulse = open_library("libpulse.so.0", error);
    if (!l->handles.pulse) return nullptr;
    void* const s = l->handles.simple;
    void* const p = l->handles.pulse;
// For example, (s, simple_new) looks up "pa_simple_new" in s and stores it in l->simple_new.
#define TOONWERK_RESOLVE(lib, field) resolve(lib, "pa_" #field, l->field, error)
    // The && chain stops at the first missing function, so the error names that one.
    const bool all =
        TOONWERK_RESOLVE(s, simple_new) && TOONWERK_RESOLVE(s, simple_free) &&
        TOONWERK_RESOLVE(s, simple_read) && TOONWERK_RESOLVE(s, simple_write) &&
        TOONWERK_RESOLVE(s, simple_drain) && TOONWERK_RESOLVE(s, simple_get_latency) &&
        TOONWERK_RESOLVE(p, strerror) && TOONWERK_RESOLVE(p, usec_to_bytes) &&
        TOONWERK_RESOLVE(p, mainloop_new) && TOONWERK_RESOLVE(p, mainloop_free) &&
        TOONWERK_RESOLVE(p, mainloop_get_api) && TOONWERK_RESOLVE(p, mainloop_prepare) &&
        TOONWERK_RESOLVE(p, mainloop_poll) && TOONWERK_RESOLVE(p, mainloop_dispatch) &&
        TOONWERK_RESOLVE(p, context_new) && TOONWERK_RESOLVE(p, context_connect) &&
        TOONWERK_RESOLVE(p, context_disconnect) && TOONWERK_RESOLVE(p, context_unref) &&
        TOONWERK_RESOLVE(p, context_get_state) && TOONWERK_RESOLVE(p, context_errno) &&
        TOONWERK_RESOLVE(p, context_get_server_info) &&
        TOONWERK_RESOLVE(p, context_get_source_info_list) &&
        TOONWERK_RESOLVE(p, context_get_sink_info_list) &&
        TOONWERK_RESOLVE(p, operation_get_state) && TOONWERK_RESOLVE(p, operation_unref);
#undef TOONWERK_RESOLVE
    if (!all) return nullptr;
    // The shared pointer still destroys a Loaded, handles included, though callers see only the
    // base.
    return l;
}

}  // namespace pc::detail
