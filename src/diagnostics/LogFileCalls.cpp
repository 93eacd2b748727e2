/*
 * Each method passes its arguments unchanged to the matching system or C library call and returns
 * its result, so failures stay readable in errno.
 */
#include "diagnostics/LogFileCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace harlune {

int LogFileCalls::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t LogFileCalls::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

int LogFileCalls::rename(const char* from, const char* to) {
    return std::rename(from, to);
}

int LogFileCalls::unlink(const char* path) {
    return ::unlink(path);
}

}  // namespace harlune
