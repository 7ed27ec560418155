#include "common/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace whole_file {

namespace {
// strerror is not safe on several threads at once.
std::string errorText() { return std::generic_category().message(errno); }

class Descriptor {
public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};
}  // namespace

std::string read(const std::string& path, std::size_t maximumBytes, std::string& contents) {
    contents.clear();
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return errorText();
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return errorText();
    if (!S_ISREG(status.st_mode)) return "not a plain file";
    // The size is a hint only (files under /proc report 0, a file may grow while read): reading goes on to
    // the end, one byte past the bound at most.
    if (status.st_size > 0 && static_cast<unsigned long long>(status.st_size) > maximumBytes) return "too large";
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errorText();
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > maximumBytes) return "too large";
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    contents = std::move(bytes);
    return "";
}

}  // namespace whole_file
