// The untyped byte files of the DOS layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "pc/detail/host_files.h"
#include "pc/dos.h"

namespace pc {

ByteFile::ByteFile(Dos& dos) : dos_(&dos) {}
ByteFile::~ByteFile() = default;

std::uint16_t ByteFile::assign(std::string_view name) {
    if (open_) close();
    name_ = std::string(name);
    assigned_ = true;
    return io::ok;
}

std::uint16_t ByteFile::open_read() {
    if (!assigned_) return io::file_not_assigned;
    host_path_ = dos_->host_path(name_);
    if (std::uint16_t f = dos_->injected(Fault::Op::open, host_path_, 0, 0)) return f;
    if (name_.empty()) return io::file_not_found;
    int error = 0;
    std::FILE* f = detail::open_regular_for_reading(host_path_, error);
    if (!f) return error == EACCES ? io::access_denied : io::file_not_found;
    reader_.reset(f);
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) {
        reader_.reset();
        return io::disk_read_error;
    }
    reader_size_ = static_cast<std::uint64_t>(st.st_size);
    data_.clear();
    open_ = true;
    writable_ = false;
    dirty_ = false;
    pos_ = 0;
    return io::ok;
}

std::uint16_t ByteFile::open_read_write() {
    const std::uint16_t r = open_read();
    if (r != io::ok) return r;
    if (const std::uint16_t loaded = load_contents()) return loaded;
    writable_ = true;
    return io::ok;
}

// Reading and writing works on the contents in memory: the host file is read whole.
std::uint16_t ByteFile::load_contents() {
    std::FILE* f = reader_.get();
    data_.clear();
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data_.insert(data_.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    reader_.reset();
    if (failed) {
        open_ = false;
        data_.clear();
        return io::disk_read_error;
    }
    return io::ok;
}

std::uint64_t ByteFile::current_size() const { return reader_ ? reader_size_ : data_.size(); }

std::uint16_t ByteFile::size(std::uint64_t& bytes) {
    if (!open_) return io::file_not_open;
    bytes = current_size();
    return io::ok;
}

std::uint16_t ByteFile::seek(std::uint64_t position) {
    if (!open_) return io::file_not_open;
    if (std::uint16_t f = dos_->injected(Fault::Op::seek, host_path_, 0, 0)) return f;
    if (position > current_size()) return io::seek_error;
    pos_ = position;
    return io::ok;
}

std::uint16_t ByteFile::read(std::span<std::uint8_t> into, std::size_t& got) {
    got = 0;
    if (!open_) return io::file_not_open;
    const std::uint64_t avail = current_size() - pos_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(avail, into.size()));
    if (std::uint16_t f = dos_->injected(Fault::Op::read, host_path_, pos_, pos_ + n)) return f;
    if (reader_) {
        std::FILE* f = reader_.get();
        if (::fseeko(f, static_cast<off_t>(pos_), SEEK_SET) != 0 ||
            std::fread(into.data(), 1, n, f) != n)
            return io::disk_read_error;  // the host file shrank or cannot be read
    } else {
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, into.begin());
    }
    pos_ += n;
    got = n;
    return n < into.size() ? io::disk_read_error : io::ok;
}

std::uint16_t ByteFile::write(std::span<const std::uint8_t> bytes) {
    if (!open_) return io::file_not_open;
    if (!writable_) return io::access_denied;
    if (std::uint16_t f = dos_->injected(Fault::Op::write, host_path_, 0, bytes.size())) return f;
    if (pos_ + bytes.size() > data_.size()) data_.resize(pos_ + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(pos_));
    dirty_from_ = dirty_ ? std::min(dirty_from_, pos_) : pos_;
    pos_ += bytes.size();
    dirty_to_ = dirty_ ? std::max(dirty_to_, pos_) : pos_;
    dirty_ = true;
    return io::ok;
}

std::uint16_t ByteFile::close() {
    if (!open_) return io::file_not_open;
    open_ = false;
    reader_.reset();
    std::uint16_t result = io::ok;
    if (std::uint16_t f = dos_->injected(Fault::Op::close, host_path_, 0, 0)) result = f;
    if (writable_ && dirty_ && result == io::ok && !write_back()) result = io::disk_write_error;
    data_.clear();
    data_.shrink_to_fit();
    return result;
}

// A changed file goes back to the file that the name leads to (through a symbolic link, the
// link's target). A read-only file or one that is not a regular file is left alone. A file
// with more than one name (hard links) is changed in place, only in the bytes that changed,
// so that every name keeps seeing the same file; that fails for an executable that is
// running, and the file then stays as it was. Any other file gets a new version beside it,
// put in its place by an atomic rename that keeps the mode: a running executable can be
// replaced so, and a failure never leaves half a file.
bool ByteFile::write_back() {
    const std::string target = detail::write_target(host_path_);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !detail::may_replace(target)) return false;
    if (st.st_nlink > 1) return write_in_place(target);
    detail::Replacement replacement;
    if (!replacement.open(target)) return false;
    if (std::fwrite(data_.data(), 1, data_.size(), replacement.stream()) != data_.size())
        return false;
    return replacement.commit();
}

bool ByteFile::write_in_place(const std::string& target) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;  // a running executable: ETXTBSY
    const std::uint8_t* from = data_.data() + dirty_from_;
    std::uint64_t left = dirty_to_ - dirty_from_;
    auto at = static_cast<off_t>(dirty_from_);
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::pwrite(fd, from, static_cast<std::size_t>(left), at);
        ok = n > 0;
        if (ok) {
            from += n;
            left -= static_cast<std::uint64_t>(n);
            at += n;
        }
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

}  // namespace pc
