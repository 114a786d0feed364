// The host side of the DOS files: where a DOS name lands, how a file is opened without
// blocking on something that is not a file, and how a file is replaced whole.
//
// The program's folder is the drive's root: every DOS name, with or without a drive letter,
// with a leading backslash or in host style from "/", names a file in that folder, and a name
// that climbs above it ("..\NAME") is refused. A file that is written is written under a
// temporary name beside its target and put in its place only once it is whole, so that a
// failed write never destroys the file that was there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace pc::detail {

// The host path of a DOS name inside `root`, looked up exactly first and then ignoring
// letter case per component; nothing when the name would lead out of `root`.
std::optional<std::string> resolve_in_root(const std::string& root, std::string_view dos_name);

// True when the name exists in the file system, whatever it is and whether or not it can
// be read (a dangling symbolic link exists too).
bool name_exists(const std::string& path);

// Opens a regular file for reading. A name that is not a regular file (a directory, a named
// pipe, a device) is refused at once, without waiting for a writer or reading for ever.
// On failure returns nullptr and sets `error` to an errno value.
std::FILE* open_regular_for_reading(const std::string& path, int& error);

// False when the file exists and must not be changed: not a regular file, or read-only
// (no write permission bit, or no write access for this process).
bool may_replace(const std::string& path);

// The file a write to `path` changes: the target of a symbolic link (the link stays),
// otherwise `path` itself.
std::string write_target(const std::string& path);

// A new version of a file, written under a temporary name beside it. commit() puts it in
// place of the old file (keeping the old file's mode) once everything is written; discard()
// removes it and leaves the old file as it was.
class Replacement {
public:
    Replacement() = default;
    ~Replacement() { discard(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Creates the temporary file for `path`; false (with errno set) when it cannot be made.
    bool open(const std::string& path);
    std::FILE* stream() const { return stream_; }
    bool target_existed() const { return target_existed_; }
    const std::string& temporary_path() const { return temp_path_; }
    // Flushes, syncs and closes the temporary file and renames it over the target.
    bool commit();
    void discard();

private:
    std::string target_;
    std::string temp_path_;
    std::FILE* stream_ = nullptr;
    bool target_existed_ = false;
    mode_t target_mode_ = 0;
    uid_t target_uid_ = 0;
    gid_t target_gid_ = 0;
};

// The temporary name used for a new version of `path`: a hidden name in the same folder
// that carries the process id, so that a left-over can be told from one in use.
std::string temporary_name_for(const std::string& path);

// Removes the temporary files that a process which no longer runs left in `dir` (killed
// while it wrote a file). Returns how many were removed.
int remove_stale_temporaries(const std::string& dir);

}  // namespace pc::detail
