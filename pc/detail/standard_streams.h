// The host's standard streams carry the keys (input), the transcript or the screen (output)
// and the messages (error output): a tape image or a recording may not take their place.
#pragma once

#include <string>

namespace pc::detail {

// True when `path` names the stream open as `fd`: "-", or a name of the same file
// (/dev/stdout, /proc/self/fd/1, the file that output is redirected to). A character device
// that is not a terminal (/dev/null) carries nothing and is not counted.
bool names_standard_stream(const std::string& path, int fd);

}  // namespace pc::detail
