// Fuzz target: any bytes as a DOS file name. Whatever the name (drive letters, separators of
// both kinds, "..", NUL bytes), the host path it gives names something inside the program's
// folder, also as the C string that the host's calls see; a name that would leave it gives
// nothing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "pc/detail/host_files.h"
#include "support/scripted_pc.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    testing_support::TempDir top;
    std::string root = top.file("root");
    Folder() {
        fs::create_directories(root + "/SUB/DEEP");
        testing_support::write_file(root + "/NAME", "inside");
        testing_support::write_file(root + "/SUB/Mixed.Txt", "inside");
    }
};

bool inside(const std::string& root, const std::string& path) {
    const std::string normal = fs::path(path).lexically_normal().string();
    return normal == root || normal.rfind(root + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto host = pc::detail::resolve_in_root(folder.root, name);
    if (!host) return 0;
    if (!inside(folder.root, *host) || !inside(folder.root, std::string(host->c_str())))
        __builtin_trap();
    return 0;
}
