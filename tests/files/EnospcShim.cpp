// LD_PRELOAD stand-in for a full disk where no file system can be mounted: every write into the
// folder QLX_FULL_DISK names fails with ENOSPC, as it does on a disk with no room left.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

bool OnTheFullDisk(int fd)
{
    const char* dir = std::getenv("QLX_FULL_DISK");
    if (!dir || !*dir)
        return false;
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const std::size_t length = std::strlen(dir);
    return std::strncmp(path, dir, length) == 0 && path[length] == '/';
}

} // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    using TWrite = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<TWrite>(dlsym(RTLD_NEXT, "write"));
    if (count > 0 && OnTheFullDisk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, count);
}
