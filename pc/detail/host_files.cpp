/*
 * Maps DOS names to host paths below one root folder, and replaces files whole. A name is first
 * reduced to its components as text, then looked up on disk exactly and, failing that, ignoring
 * case. A replacement goes through open(), writes to the stream, then commit() or discard(): the
 * bytes gather in a temporary file in the target's own folder, which is renamed over the target or
 * removed. The temporary name carries the process id, which remove_stale_temporaries reads back to
 * tell left-overs from files still being written.
 */
#include "pc/detail/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace pc::detail {

namespace fs = std::filesystem;

namespace {

// Written by temporary_name_for and searched for by temporary_owner, so both must agree on it;
// left-overs made with another mark are not recognised.
constexpr std::string_view k_temp_mark = ".toonwerk-";

// Upper case for comparing names: ASCII, and the accented Latin letters in UTF-8 (é, ü, ...:
// U+00E0 to U+00FE but the division sign become U+00C0 to U+00DE).
std::string upper(std::string_view s) {
    std::string r(s);
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto b = static_cast<unsigned char>(r[i]);
        if (b == 0xC3 && i + 1 < r.size()) {
            const auto next = static_cast<unsigned char>(r[i + 1]);
            // For é the bytes C3 A9 become C3 89, which is É. ÿ (C3 BF) is outside the range
            // because its capital does not start with C3.
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7)
                r[i + 1] = static_cast<char>(next - 0x20);
            // Steps over the second byte so that toupper never sees it as a character of its own.
            ++i;
            continue;
        }
        r[i] = static_cast<char>(std::toupper(b));
    }
    return r;
}

// The components of a DOS name from the drive's root: a drive letter and a leading
// separator are dropped, "." is skipped and ".." goes up one, but never above the root.
std::optional<std::vector<std::string>> components(std::string_view dos_name) {
    // No DOS name holds a NUL, and the host's calls would end the name there ("..\0\X").
    if (dos_name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string name(dos_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    // "C:\A\X", "\A\X" and "A\X" all give the parts A and X: the empty part before a leading
    // separator is skipped below.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name = name.substr(2);
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // At pos == size the part is empty and skipped, and pos then passes the end. An empty name
    // thus gives no parts and stands for the root itself.
    while (pos <= name.size()) {
        const std::size_t next = std::min(name.find('/', pos), name.size());
        const std::string part = name.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // "A\..\B" gives B, but "A\..\..\B" is refused at the second "..", even though later
            // parts might lead back in.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

bool process_runs(long pid) {
    // To kill() a pid of zero or below means a group of processes, not one.
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 sends nothing and only tests for the process; EPERM means that it exists but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process id in a temporary name made by temporary_name_for, or -1 for another name.
long temporary_owner(const std::string& name) {
    if (name.empty() || name[0] != '.') return -1;
    // Searches from the end, because the file's own name may contain the mark too.
    const std::size_t mark = name.rfind(k_temp_mark);
    if (mark == std::string::npos) return -1;
    const std::string rest = name.substr(mark + k_temp_mark.size());
    const std::size_t dash = rest.find('-');
    // Both numbers must be present, since the digit test below accepts an empty string.
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return -1;
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    // At most nine digits keep the id within the range of long and int. ".A.TXT.toonwerk-1234-0"
    // gives 1234.
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9) return -1;
    return std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
}

}  // namespace

std::optional<std::string> resolve_in_root(const std::string& root, std::string_view dos_name) {
    const auto parts = components(dos_name);
    if (!parts) return std::nullopt;
    fs::path exact(root);
    // No part contains a slash, so /= always appends and cannot restart the path at an absolute
    // name.
    for (const std::string& part : *parts) exact /= part;
    std::error_code ec;
    // Does not follow a final link, so a dangling link counts as an exact match.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec)
        return exact.string();
    // Look for each component ignoring letter case.
    fs::path resolved(root);
    for (const std::string& part : *parts) {
        const std::string want = upper(part);
        fs::path found;
        if (fs::is_directory(resolved, ec)) {
            for (const auto& entry : fs::directory_iterator(resolved, ec)) {
                // The first match in directory order wins when several names differ only in case.
                if (upper(entry.path().filename().string()) == want) {
                    found = entry.path();
                    break;
                }
            }
        }
        // A part without a match keeps the caller's spelling, so a file yet to be created gets a
        // path too: "data\new.txt" becomes DATA/new.txt where only DATA exists.
        resolved = found.empty() ? resolved / part : found;
    }
    return resolved.string();
}

bool name_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::FILE* open_regular_for_reading(const std::string& path, int& error) {
    // Stays set on success as well, so the returned pointer alone tells whether the open worked.
    error = ENOENT;
    if (path.empty()) return nullptr;
    // O_NONBLOCK lets the open of a named pipe return without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    // Checks the open descriptor rather than the name, so the answer is about the very file that
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was needed for the open only; the reads get an ordinary descriptor.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here the stream owns the descriptor, and fclose closes both.
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        error = errno;
        ::close(fd);
    }
    return f;
}

bool may_replace(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;  // a new file (or a bad link)
    if (!S_ISREG(st.st_mode)) return false;
    // The mode bits are tested separately because access() grants root a write even to a file with
    // mode 0444.
    return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::string write_target(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // With a null buffer realpath allocates the result, which must be freed here. It fails for a
    // link whose target is missing.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target(real);
    std::free(real);
    return target;
}

std::string temporary_name_for(const std::string& path) {
    // Atomic, so that threads replacing the same file at once get different names.
    static std::atomic<unsigned> serial{0};
    const fs::path p(path);
    std::string name = ".";
    name += p.filename().string();
    name += k_temp_mark;
    name += std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    // For "TAPE/A.TXT" in process 1234 the first name is "TAPE/.A.TXT.toonwerk-1234-0". The same
    // folder matters because rename() cannot cross file systems.
    return (p.parent_path() / name).string();
}

bool Replacement::open(const std::string& path) {
    discard();
    target_ = write_target(path);
    struct stat st {};
    target_existed_ = ::stat(target_.c_str(), &st) == 0;
    target_mode_ = target_existed_ ? (st.st_mode & 07777) : 0;
    target_uid_ = st.st_uid;
    target_gid_ = st.st_gid;
    temp_path_ = temporary_name_for(target_);
    // O_EXCL refuses a name that is already there instead of writing into it. A new target keeps
    // the mode 0666 less the umask.
    const int fd = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        temp_path_.clear();
        return false;
    }
    if (target_existed_) {
        ::fchmod(fd, target_mode_);
        if (::fchown(fd, target_uid_, target_gid_) != 0) {
            // Only the owner (or root) can keep the owner; the file is then the writer's.
        }
    }
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        // Saved because close and unlink may change errno, which the caller reads.
        const int e = errno;
        ::close(fd);
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
        errno = e;
        return false;
    }
    return true;
}

bool Replacement::commit() {
    if (!stream_) return false;
    // The order matters: stdio's buffer goes to the kernel, then to the disk, and only then may
    // the rename happen. "&& ok" stands last so that each step runs even after a failure, above
    // all the fclose.
    bool ok = std::fflush(stream_) == 0;
    ok = ::fsync(::fileno(stream_)) == 0 && ok;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (ok) ok = std::rename(temp_path_.c_str(), target_.c_str()) == 0;
    if (!ok) ::unlink(temp_path_.c_str());
    // Cleared so that the discard() in the destructor has nothing left to remove.
    temp_path_.clear();
    return ok;
}

void Replacement::discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

int remove_stale_temporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    // Names are gathered first and removed after closedir, so that the folder does not change
    // while it is being read.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const long owner = temporary_owner(name);
        // Files of this process stay, since it is running; so do names that temporary_owner
        // rejects with -1.
        if (owner > 0 && !process_runs(owner)) stale.push_back(name);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : stale) {
        const std::string path = (fs::path(dir) / name).string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace pc::detail
