// Small files read whole, never waiting on a FIFO.
#include "small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace seedbank {

namespace {

// Closes the descriptor on every way out.
class descriptor_owner {
public:
    explicit descriptor_owner(int descriptor) : descriptor_(descriptor) {}
    // Closes without checking; the owner is built only after open succeeded, so the descriptor is
    // always valid.
    ~descriptor_owner() { ::close(descriptor_); }
    descriptor_owner(const descriptor_owner &) = delete;
    descriptor_owner &operator=(const descriptor_owner &) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// The file's text; nothing for a missing file where `missing_is_nothing`.
outcome<std::optional<std::string>> read_whole(const std::string &path, std::size_t largest,
                                               const std::string &too_large, bool missing_is_nothing)
{
    // O_NONBLOCK lets a FIFO with no writer open at once instead of waiting; fstat below then
    // refuses it as not a regular file.
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        // A missing file, or a path component that is not a directory, gives an empty value rather
        // than a failure.
        if (missing_is_nothing && (errno == ENOENT || errno == ENOTDIR))
            return std::optional<std::string>{};
        return failure{failure::kind::other, path, std::strerror(errno)};
    }
    const descriptor_owner descriptor(opened);
    struct stat about {};
    if (::fstat(descriptor.get(), &about) != 0 || !S_ISREG(about.st_mode))
        return failure{failure::kind::other, path, "is not a regular file"};
    // Refuses a file already too large before reading any byte; the check inside the loop still
    // catches a file that grew after fstat.
    if (static_cast<std::size_t>(about.st_size) > largest)
        return failure{failure::kind::other, path, too_large};
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure{failure::kind::other, path, std::string("cannot read: ") + std::strerror(errno)};
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each append, so the text can exceed largest by at most one buffer before
        // the failure.
        if (text.size() > largest)
            return failure{failure::kind::other, path, too_large};
    }
    return std::optional<std::string>{std::move(text)};
}

}  // namespace

outcome<std::optional<std::string>> read_small_file_if_there(const std::string &path, std::size_t largest,
                                                            const std::string &too_large)
{
    return read_whole(path, largest, too_large, true);
}

outcome<std::string> read_small_file(const std::string &path, std::size_t largest, const std::string &too_large)
{
    outcome<std::optional<std::string>> read = read_whole(path, largest, too_large, false);
    if (!read)
        return read.error();
    // With missing files treated as failures, a successful read always holds a value, so the
    // dereference is sound.
    return std::move(*read.value());
}

}  // namespace seedbank
