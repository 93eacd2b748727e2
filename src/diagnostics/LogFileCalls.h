#pragma once

#include <sys/types.h>

#include <cstddef>

namespace harlune {

// The system calls through which the local log changes files. Tests override them to make an open,
// a write, a rename or a delete fail the way a full disk, a locked file or a locked folder would.
class LogFileCalls {
public:
    virtual ~LogFileCalls() = default;

    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};

}  // namespace harlune
