// DOS services of the virtual PC: command-line parameters, the standard handles, files with
// I/O results, and the exit chain.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/types.h"

namespace pc {

class Machine;
class Dos;

// I/O result codes as the program's runtime reports them (0 = success).
namespace io {
inline constexpr std::uint16_t ok = 0;
inline constexpr std::uint16_t file_not_found = 2;
inline constexpr std::uint16_t path_not_found = 3;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t file_not_assigned = 102;
inline constexpr std::uint16_t file_not_open = 103;
inline constexpr std::uint16_t disk_read_error = 100;
inline constexpr std::uint16_t disk_write_error = 101;  // disk full
inline constexpr std::uint16_t seek_error = 25;
}  // namespace io

// A failure that tests (or the --fail option) ask the DOS layer to inject.
struct Fault {
    enum class Op : std::uint8_t { open, create, read, write, seek, close };
    Op op = Op::write;
    std::string name;               // host file name it applies to ("" = any file)
    std::uint64_t after_bytes = 0;  // for read and write: bytes that still succeed first
    std::uint16_t code = io::disk_write_error;
};

class HostFile;  // detail: an open host file

// A DOS text file with a 4,096-byte buffer. Input ends at the physical end or at the first
// Ctrl-Z (1Ah). Output reaches the disk when the buffer is full and at close, so a write
// error shows up at those moments. Every call returns its I/O result.
class TextFile {
public:
    static constexpr std::size_t k_buffer_size = 4096;

    explicit TextFile(Dos& dos);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    std::uint16_t assign(std::string_view name);
    std::uint16_t reset();    // open for reading
    // Creates the file for writing. The new file is written beside an old one of that name
    // and takes its place at the close; when a write or the close fails, the old file stays
    // as it was, and a name that had no file before has none after.
    std::uint16_t rewrite();
    // True when the assigned name exists in the file system, readable or not.
    bool exists() const;
    // True at the physical end or before a Ctrl-Z; the result code tells of a read error.
    bool eof(std::uint16_t* result = nullptr);
    std::uint16_t read_char(char& c);
    std::uint16_t write_char(char c);
    std::uint16_t write(std::string_view text);
    std::uint16_t close();
    // Writes what the buffer holds to the disk now (Flush), so a write error shows up here
    // rather than at the close.
    std::uint16_t flush();
    bool is_open() const { return mode_ != Mode::closed; }
    const std::string& name() const { return name_; }

private:
    enum class Mode : std::uint8_t { closed, reading, writing };
    std::uint16_t fill();

    Dos* dos_;
    std::string name_;
    bool assigned_ = false;
    Mode mode_ = Mode::closed;
    std::unique_ptr<HostFile> file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// An untyped DOS file of single bytes. Opened for reading only, it reads from the host file
// on demand (a seek and a read of a few bytes cost no more than those bytes). Opened for
// reading and writing, it is changed in memory and written back at close (see write_back):
// through a temporary file and an atomic rename that keeps the file's mode, so a running
// executable can be rewritten and a failure never leaves half a file. A read-only file is not
// changed: the close fails.
class ByteFile {
public:
    explicit ByteFile(Dos& dos);
    ~ByteFile();
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;

    std::uint16_t assign(std::string_view name);
    std::uint16_t open_read();
    std::uint16_t open_read_write();
    std::uint16_t size(std::uint64_t& bytes);
    std::uint16_t seek(std::uint64_t position);
    std::uint16_t read(std::span<std::uint8_t> into, std::size_t& got);
    std::uint16_t write(std::span<const std::uint8_t> bytes);
    std::uint16_t close();
    bool is_open() const { return open_; }

private:
    std::uint16_t load_contents();
    std::uint64_t current_size() const;
    bool write_back();
    bool write_in_place(const std::string& target);

    Dos* dos_;
    std::string name_;
    std::string host_path_;
    bool assigned_ = false;
    bool open_ = false;
    bool writable_ = false;
    bool dirty_ = false;
    std::uint64_t dirty_from_ = 0;  // the bytes that changed: [dirty_from_, dirty_to_)
    std::uint64_t dirty_to_ = 0;
    std::vector<std::uint8_t> data_;  // the contents, when open for reading and writing
    struct CloseFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, CloseFile> reader_;  // the host file, when open for reading only
    std::uint64_t reader_size_ = 0;
    std::uint64_t pos_ = 0;
};

class Dos {
public:
    explicit Dos(Machine& machine) : machine_(machine) {}

    // Command-line parameters of the program, numbered from 1 (params()[0] is parameter 1).
    const std::vector<std::string>& params() const { return params_; }
    void set_params(std::vector<std::string> params) { params_ = std::move(params); }

    // Standard output handle: through the console device, which interprets ANSI sequences
    // when the ANSI driver is loaded. Standard input handle: a line cooked by DOS (echoed).
    void write_stdout(std::string_view bytes);
    std::string read_stdin_line(std::size_t max_chars);
    void set_ansi_driver(bool loaded) { ansi_driver_ = loaded; }

    // Console break and end-of-file handling (the program switches both off).
    void set_check_break(bool on) { check_break_ = on; }
    void set_check_eof(bool on) { check_eof_ = on; }

    // The exit chain: the handler that runs when the program ends, however it ends.
    FarPtr exit_handler() const { return exit_handler_; }
    void set_exit_handler(FarPtr entry) { exit_handler_ = entry; }
    std::uint16_t exit_code() const { return exit_code_; }
    FarPtr error_address() const { return error_address_; }
    // Ends the program: runs the exit chain and unwinds to the host (pc::ProgramExit).
    [[noreturn]] void terminate(std::uint16_t code, FarPtr error_address = {});
    // Runs the exit chain once (used by terminate and by the host on a normal return).
    void run_exit_chain(std::uint16_t code, FarPtr error_address);

    // Files: where the program's names are looked up, and which failures to inject.
    void set_current_directory(std::string dir) { current_dir_ = std::move(dir); }
    const std::string& current_directory() const { return current_dir_; }
    // The host path for a DOS-style name: an exact match first, then a match that ignores
    // letter case and accepts backslashes as separators. The current directory is the
    // drive's root: a drive letter, a leading backslash or "/" name files in it, and a name
    // that would lead out of it gives "" (no file). The program's own executable is found
    // by the name executable_path() gives it.
    std::string host_path(std::string_view dos_name) const;
    // True when the name exists in the file system (whether or not it can be read).
    bool exists(std::string_view dos_name) const;
    void add_fault(Fault fault) { faults_.push_back(std::move(fault)); }
    // Checks an operation against the injected faults; returns the code to fail with, or 0.
    std::uint16_t injected(Fault::Op op, const std::string& host_path, std::uint64_t bytes_before,
                           std::uint64_t bytes_now);
    std::uint64_t fault_limit(Fault::Op op, const std::string& host_path) const;

    // The program's own executable (the file whose last bytes hold the installation record).
    const std::string& executable_path() const { return executable_path_; }
    void set_executable_path(std::string path) { executable_path_ = std::move(path); }

    Machine& machine() { return machine_; }

private:
    Machine& machine_;
    std::vector<std::string> params_;
    bool ansi_driver_ = true;
    bool check_break_ = true;
    bool check_eof_ = true;
    FarPtr exit_handler_{};
    std::uint16_t exit_code_ = 0;
    FarPtr error_address_{};
    bool exiting_ = false;
    std::string current_dir_ = ".";
    std::vector<Fault> faults_;
    std::string executable_path_;
    // ANSI escape parser state of the console device
    std::string ansi_pending_;
    friend class AnsiDevice;
};

// Thrown by Dos::terminate after the exit chain ran; caught by the host's main.
struct ProgramExit {
    std::uint16_t code;
};

// A fatal run-time error (console write failure, arithmetic fault, unhandled disk read
// error): raised by program code, it travels to the top and ends in the exit report.
struct FatalError {
    std::uint16_t code;
    FarPtr location;
};

// Thrown when a key script runs out while the program waits for a key.
struct ScriptEnded {};

}  // namespace pc
