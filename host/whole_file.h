// The extraction's own files (an index, a read's transcript) are written whole or not at all:
// under a temporary name beside the file, put in place once everything is on the disk.
#pragma once

#include <filesystem>
#include <string_view>

namespace host {

// Writes `text` as the file `path` (replacing one that is there); false when it cannot be
// written whole, and then the old file, or no file, is left as it was.
bool write_whole_file(const std::filesystem::path& path, std::string_view text);

}  // namespace host
