/*
 * Compares device and inode numbers rather than spellings, so a link to the redirected file is
 * recognised too; when either lookup fails, the answer is false.
 */
#include "pc/detail/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pc::detail {

bool names_standard_stream(const std::string& path, int fd) {
    if (path == "-") return true;
    struct stat named {};
    struct stat open {};
    if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &open) != 0) return false;
    if (named.st_dev != open.st_dev || named.st_ino != open.st_ino) return false;
    return !S_ISCHR(open.st_mode) || ::isatty(fd);
}

}  // namespace pc::detail
