/*
 * Fills a temporary replacement and commits it only after fwrite took every byte, so a short write
 * returns before the commit.
 */
#include "host/whole_file.h"

#include <cstdio>

#include "pc/detail/host_files.h"

namespace host {

bool write_whole_file(const std::filesystem::path& path, std::string_view text) {
    pc::detail::Replacement file;
    if (!file.open(path.string())) return false;
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) return false;
    return file.commit();
}

}  // namespace host
