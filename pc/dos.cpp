/*
 * Connects the DOS calls of the virtual PC to the host: names become host paths, text passes
 * through a buffer into a HostFile, and console output passes an escape-sequence parser on its way
 * to the screen. Opening, creating, disk transfers and closing consult Dos::injected, so an
 * injected failure returns to the program as a real one would. A written file takes its final name
 * only through TextFile::close, which flushes and then finishes the HostFile; a failure in either
 * step sets failed_, and the new version is discarded.
 */
#include "pc/dos.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "pc/code_page.h"
#include "pc/detail/host_files.h"
#include "pc/machine.h"

namespace pc {

namespace fs = std::filesystem;

// An open host file, with the byte counts that fault injection looks at. A file open for
// writing is a new version beside the old one: it takes the old one's place at the close,
// unless a write or the close failed. Then it is removed, so that neither the old file is
// lost nor a part of the new one is left looking like a whole file.
class HostFile {
public:
    HostFile(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
    // Members are initialised in the order of their declaration, so f_ gets the stream before the
    // pointer is moved away; replacement_ must stay declared after f_.
    explicit HostFile(std::unique_ptr<detail::Replacement> replacement, std::string path)
        : f_(replacement->stream()), path_(std::move(path)), replacement_(std::move(replacement)) {}
    // A file the program never closed (it stopped with an error in the middle) is not whole.
    ~HostFile() {
        if (replacement_) failed_ = true;
        // After an explicit finish both pointers are null, and this second call does nothing.
        finish();
    }
    // Ends the file; false when a new version could not be put in place.
    bool finish() {
        if (!replacement_) {
            if (f_) std::fclose(f_);
            f_ = nullptr;
            return true;
        }
        // The stream was borrowed from the replacement, so it is forgotten here without an fclose.
        f_ = nullptr;
        const bool ok = !failed_ && replacement_->commit();
        replacement_->discard();
        replacement_.reset();
        return ok;
    }
    std::FILE* f_;
    std::string path_;
    std::uint64_t read_bytes_ = 0;
    std::uint64_t written_bytes_ = 0;
    bool failed_ = false;  // a write or the close failed
    std::unique_ptr<detail::Replacement> replacement_;
};

namespace {

std::string upper(std::string_view s) {
    std::string r(s);
    // toupper is undefined for negative values, which a plain char above 7Fh can be; hence the
    // cast.
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

// --- Dos -------------------------------------------------------------------------------

std::string Dos::host_path(std::string_view dos_name) const {
    // The name DOS gives the program for its own executable leads there, wherever it lies.
    if (!executable_path_.empty() && dos_name == executable_path_) return executable_path_;
    // The PC's characters beyond ASCII (é is 82h) are UTF-8 in the host's names.
    return detail::resolve_in_root(current_dir_, cp437_to_utf8(dos_name)).value_or(std::string());
}

bool Dos::exists(std::string_view dos_name) const {
    return !dos_name.empty() && detail::name_exists(host_path(dos_name));
}

// Faults are tried in the order they were added, and the first that fits gives its code. Names are
// compared by their last path component, ignoring case.
std::uint16_t Dos::injected(Fault::Op op, const std::string& host_path, std::uint64_t bytes_before,
                            std::uint64_t bytes_now) {
    const std::string name = upper(base_name(host_path));
    for (const Fault& f : faults_) {
        if (f.op != op) continue;
        if (!f.name.empty() && upper(f.name) != name) continue;
        if (op == Fault::Op::read || op == Fault::Op::write) {
            // A transfer fails when it crosses the limit or starts at or beyond it. With
            // after_bytes 5000, the write of bytes 0 to 4096 passes and the one from 4096 to 8192
            // fails. The second test also catches an empty transfer exactly at the limit.
            if (bytes_now > f.after_bytes || bytes_before >= f.after_bytes) return f.code;
            continue;
        }
        return f.code;
    }
    return 0;
}

std::uint64_t Dos::fault_limit(Fault::Op op, const std::string& host_path) const {
    const std::string name = upper(base_name(host_path));
    for (const Fault& f : faults_)
        if (f.op == op && (f.name.empty() || upper(f.name) == name)) return f.after_bytes;
    // The greatest value stands for no limit.
    return ~std::uint64_t{0};
}

void Dos::write_stdout(std::string_view bytes) {
    machine_.console_output(bytes);
    Console& con = machine_.console();
    for (char c : bytes) {
        if (!ansi_driver_) {
            con.render_char(c);
            continue;
        }
        // The pending bytes outlive the call, so a sequence split over several writes is still
        // recognised.
        if (ansi_pending_.empty()) {
            if (c == 0x1b) {
                ansi_pending_.push_back(c);
            } else {
                con.render_char(c);
            }
            continue;
        }
        ansi_pending_.push_back(c);
        if (ansi_pending_.size() == 2 && c != '[') {  // not a control sequence
            for (char p : ansi_pending_) con.render_char(p);
            ansi_pending_.clear();
            continue;
        }
        // A sequence ends at its first letter after the bracket. One that passes 32 characters
        // without a letter is dropped unseen, and what follows is shown as text again.
        if (ansi_pending_.size() < 3 || !std::isalpha(static_cast<unsigned char>(c))) {
            if (ansi_pending_.size() > 32) ansi_pending_.clear();
            continue;
        }
        // ESC [ params final
        const std::string params = ansi_pending_.substr(2, ansi_pending_.size() - 3);
        ansi_pending_.clear();
        if (c == 'J') {
            con.clear_screen();
        } else if (c == 'm') {
            // Starting from the current attribute lets codes build on each other: from 07h, "1;33"
            // gives 0Fh and then 0Eh.
            std::uint8_t attr = con.attribute();
            std::size_t pos = 0;
            do {
                const std::size_t next = params.find(';', pos);
                // An empty parameter counts as 0, so ESC [ m alone restores 07h.
                const int n = std::atoi(params.substr(pos, next - pos).c_str());
                switch (n) {
                    case 0: attr = 0x07; break;
                    case 1: attr |= 0x08; break;
                    case 5: attr |= 0x80; break;
                    default:
                        if (n >= 30 && n <= 37) {
                            // ANSI numbers red 1 and blue 4, the CGA the other way round; the mask
                            // F8h keeps background, intensity and blink.
                            static constexpr std::uint8_t k_ansi_to_cga[8] = {0, 4, 2, 6,
                                                                              1, 5, 3, 7};
                            attr = static_cast<std::uint8_t>((attr & 0xf8) | k_ansi_to_cga[n - 30]);
                        }
                        break;
                }
                pos = next == std::string::npos ? next : next + 1;
            } while (pos != std::string::npos);
            con.set_attribute(attr);
        } else if (c == 'H' || c == 'f') {
            // Missing numbers keep these defaults: ESC [ H goes to the top left corner, ESC [ 5 H
            // to the start of row 5.
            int row = 1, col = 1;
            std::sscanf(params.c_str(), "%d;%d", &row, &col);
            con.set_cursor(col - 1, row - 1);
        }
    }
}

std::string Dos::read_stdin_line(std::size_t max_chars) {
    return machine_.console().read_line(max_chars);
}

void Dos::run_exit_chain(std::uint16_t code, FarPtr error_address) {
    if (exiting_) return;
    // Set before any handler runs, so a handler that calls terminate does not start the chain
    // again but unwinds at once.
    exiting_ = true;
    exit_code_ = code;
    error_address_ = error_address;
    // Each handler may put back the one it replaced; run until the chain is empty.
    for (int guard = 0; guard < 16 && !exit_handler_.is_null(); ++guard) {
        const FarPtr handler = exit_handler_;
        // Emptied before the call: the loop goes on only if the handler installs another, and the
        // guard stops a chain that keeps renewing itself after 16 calls.
        exit_handler_ = {};
        machine_.call_entry(handler);
    }
}

void Dos::terminate(std::uint16_t code, FarPtr error_address) {
    run_exit_chain(code, error_address);
    throw ProgramExit{code};
}

// --- TextFile ---------------------------------------------------------------------------

TextFile::TextFile(Dos& dos) : dos_(&dos) {}
// Defined here because the unique_ptr needs the complete HostFile to delete it.
TextFile::~TextFile() = default;

std::uint16_t TextFile::assign(std::string_view name) {
    if (is_open()) close();
    name_ = std::string(name);
    assigned_ = true;
    return io::ok;
}

bool TextFile::exists() const { return assigned_ && dos_->exists(name_); }

std::uint16_t TextFile::reset() {
    if (!assigned_) return io::file_not_assigned;
    if (is_open()) close();
    const std::string path = dos_->host_path(name_);
    // Asked before the host is, so a fault can be injected even for a file that does not exist.
    if (std::uint16_t f = dos_->injected(Fault::Op::open, path, 0, 0)) return f;
    if (name_.empty()) return io::file_not_found;
    int error = 0;
    std::FILE* f = detail::open_regular_for_reading(path, error);
    if (!f) return error == EACCES ? io::access_denied : io::file_not_found;
    file_ = std::make_unique<HostFile>(f, path);
    buffer_.assign(k_buffer_size, 0);
    // Equal positions mean an empty buffer, so the first read or eof calls fill.
    pos_ = end_ = 0;
    mode_ = Mode::reading;
    return io::ok;
}

std::uint16_t TextFile::rewrite() {
    if (!assigned_) return io::file_not_assigned;
    if (is_open()) close();
    const std::string path = dos_->host_path(name_);
    if (std::uint16_t f = dos_->injected(Fault::Op::create, path, 0, 0)) return f;
    if (name_.empty() || path.empty()) return io::path_not_found;
    if (!detail::may_replace(path)) return io::access_denied;
    auto replacement = std::make_unique<detail::Replacement>();
    if (!replacement->open(path)) return errno == EACCES ? io::access_denied : io::path_not_found;
    file_ = std::make_unique<HostFile>(std::move(replacement), path);
    // When writing, the buffer's size is the count of bytes not yet on disk; pos_ and end_ serve
    // reading only.
    buffer_.clear();
    buffer_.reserve(k_buffer_size);
    mode_ = Mode::writing;
    return io::ok;
}

std::uint16_t TextFile::fill() {
    dos_->machine().charge_disk_transfer();
    const std::uint64_t before = file_->read_bytes_;
    const std::size_t n = std::fread(buffer_.data(), 1, k_buffer_size, file_->f_);
    if (std::ferror(file_->f_)) return io::disk_read_error;
    // Checked after the fread, because only then is the number of bytes known. On a fault the
    // bytes fetched are given up and not counted.
    if (std::uint16_t f = dos_->injected(Fault::Op::read, file_->path_, before, before + n)) {
        pos_ = end_ = 0;
        return f;
    }
    file_->read_bytes_ += n;
    pos_ = 0;
    // At the physical end n is 0 and the result is still ok; callers recognise the end by pos_
    // having reached end_.
    end_ = n;
    return io::ok;
}

bool TextFile::eof(std::uint16_t* result) {
    if (result) *result = io::ok;
    if (mode_ != Mode::reading) {
        if (result) *result = io::file_not_open;
        return true;
    }
    if (pos_ >= end_) {
        const std::uint16_t r = fill();
        if (result) *result = r;
        // An error also answers true, so a loop that reads until eof ends.
        if (r != io::ok) return true;
    }
    if (pos_ >= end_) return true;
    return buffer_[pos_] == 0x1a;
}

std::uint16_t TextFile::read_char(char& c) {
    if (mode_ != Mode::reading) return io::file_not_open;
    if (pos_ >= end_) {
        if (std::uint16_t r = fill()) return r;
    }
    // The position stays where it is, so further reads give Ctrl-Z again.
    if (pos_ >= end_ || buffer_[pos_] == 0x1a) {
        c = 0x1a;  // at the end a read gives Ctrl-Z
        return io::ok;
    }
    c = buffer_[pos_++];
    dos_->machine().charge_file_chars(1);
    return io::ok;
}

std::uint16_t TextFile::flush() {
    if (mode_ != Mode::writing) return mode_ == Mode::closed ? io::file_not_open : io::ok;
    if (buffer_.empty()) return io::ok;
    dos_->machine().charge_disk_transfer();
    const std::uint64_t before = file_->written_bytes_;
    std::size_t n = buffer_.size();
    const std::uint16_t fault = dos_->injected(Fault::Op::write, file_->path_, before, before + n);
    if (fault) {
        // The bytes before the failure point still reach the disk.
        const std::uint64_t limit = dos_->fault_limit(Fault::Op::write, file_->path_);
        // With a limit of 5000 and 4096 bytes already written, 904 more go out. The comparison
        // comes first because the unsigned difference would wrap.
        n = limit > before ? static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - before))
                           : 0;
    }
    const std::size_t written = n ? std::fwrite(buffer_.data(), 1, n, file_->f_) : 0;
    file_->written_bytes_ += written;
    // Emptied even after a failure, so the close does not try the same bytes again.
    buffer_.clear();
    if (!fault && written == n && std::fflush(file_->f_) == 0) return io::ok;
    // Stays set for the life of the HostFile: one failed write condemns the new version, even if
    // later writes succeed.
    file_->failed_ = true;
    return fault ? fault : io::disk_write_error;
}

std::uint16_t TextFile::write_char(char c) {
    if (mode_ != Mode::writing) return io::file_not_open;
    dos_->machine().charge_file_chars(1);
    buffer_.push_back(c);
    // The character that fills the buffer triggers the flush, so its call is the one that reports
    // a disk error.
    if (buffer_.size() >= k_buffer_size) return flush();
    return io::ok;
}

std::uint16_t TextFile::write(std::string_view text) {
    for (char c : text)
        if (std::uint16_t r = write_char(c)) return r;
    return io::ok;
}

// The flush must precede finish, which may commit the file. Whatever the outcome, the TextFile
// ends up closed and can be opened again under the same name.
std::uint16_t TextFile::close() {
    if (mode_ == Mode::closed) return assigned_ ? io::file_not_open : io::file_not_assigned;
    std::uint16_t result = io::ok;
    if (mode_ == Mode::writing) result = flush();
    const std::string path = file_->path_;
    const std::uint16_t fault = dos_->injected(Fault::Op::close, path, 0, 0);
    if (fault) file_->failed_ = true;
    const bool finished = file_->finish();
    file_.reset();
    mode_ = Mode::closed;
    if (fault) return fault;
    // A failed flush also makes finish return false, so its own code is kept; an injected close
    // fault outranks both.
    if (!finished && result == io::ok) return io::disk_write_error;
    return result;
}

}  // namespace pc
