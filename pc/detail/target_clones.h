// Functions built for several processors, the one for this processor chosen when the program
// loads. A thread-sanitised build gets the plain one: the choosers run while the program is
// being loaded, before the sanitizer's runtime that their instrumented code would call.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOONWERK_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOONWERK_THREAD_SANITIZER 1
#endif

#if defined(TOONWERK_THREAD_SANITIZER)
#define TOONWERK_TARGET_CLONES(...)
#else
#define TOONWERK_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
