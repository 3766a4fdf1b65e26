/*
 * Wraps an open directory descriptor together with its path, its device-and-inode identity and its
 * stat result, and adds helpers that work relative to such a descriptor without following a final
 * link. Handles own their descriptor and are moved, not copied: a move hands the descriptor over
 * and leaves -1 behind, and the destructor closes it. lock_set::hold takes an exclusive flock on a
 * directory, waits up to a process-wide bound that set_lock_bound can change, and keeps the locked
 * handle in held_. report_note passes messages to the reporter installed by set_note_reporter, or
 * drops them if none is set.
 */
#include "directory_handle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace seedbank::durable {

namespace {

// Shared by every lock_set::hold call; 30 seconds unless set_lock_bound changes it.
std::chrono::milliseconds lock_bound{30000};
void (*note_reporter)(const std::string &note) = nullptr;

// what usually ends in ": ", so the system's message follows it directly.
failure failed(const std::string &file, const std::string &what, int error_number)
{
    return {failure::kind::other, file, what + std::strerror(error_number)};
}

}  // namespace

void set_lock_bound(std::chrono::milliseconds bound)
{
    lock_bound = bound;
}

void set_note_reporter(void (*report)(const std::string &note))
{
    note_reporter = report;
}

void report_note(const std::string &note)
{
    if (note_reporter != nullptr)
        note_reporter(note);
}

bool status_of(int directory, const std::string &name, struct stat &status)
{
    // With AT_SYMLINK_NOFOLLOW a link is reported as itself; on false, errno tells why.
    return fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int open_to_read(int directory, const std::string &name)
{
    // O_NOFOLLOW fails on a link, O_NONBLOCK keeps a FIFO from blocking the open, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    return openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// "a/b" gives "a", "b" gives ".", "/b" gives "/", and "a/" gives "a".
std::string directory_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "a/b" gives "b"; "a/" gives an empty name, which callers must reject.
std::string base_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

directory_handle::~directory_handle()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

directory_handle::directory_handle(directory_handle &&other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)), id_(other.id_),
      status_(other.status_)
{
}

// Closes its own descriptor before taking over the other's, so it is not leaked.
directory_handle &directory_handle::operator=(directory_handle &&other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
        id_ = other.id_;
        status_ = other.status_;
    }
    return *this;
}

outcome<directory_handle> directory_handle::open(const std::string &path)
{
    directory_handle handle;
    handle.path_ = path;
    handle.descriptor_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle.descriptor_ < 0)
        return failure{failure::kind::cannot_open, path, std::strerror(errno)};
    if (fstat(handle.descriptor_, &handle.status_) != 0)
        return failed(path, "", errno);
    handle.id_ = {handle.status_.st_dev, handle.status_.st_ino};
    return handle;
}

outcome<directory_handle> directory_handle::duplicate() const
{
    directory_handle copy;
    // F_DUPFD_CLOEXEC with a minimum of 3 keeps the copy off standard input, output and error.
    copy.descriptor_ = fcntl(descriptor_, F_DUPFD_CLOEXEC, 3);
    if (copy.descriptor_ < 0)
        return failed(path_, "", errno);
    copy.path_ = path_;
    copy.id_ = id_;
    copy.status_ = status_;
    return copy;
}

outcome<std::string> directory_handle::absolute_path() const
{
    // path_ may by now name a different directory; the stat comparison against id_ catches that.
    char *resolved = realpath(path_.c_str(), nullptr);
    if (resolved == nullptr)
        return failed(path_, "cannot name the directory for the commit record: ", errno);
    std::string absolute(resolved);
    std::free(resolved);
    struct stat check;
    if (stat(absolute.c_str(), &check) != 0 || check.st_dev != id_.device || check.st_ino != id_.inode)
        return failure{failure::kind::other, path_, "cannot name the directory for the commit record: it moved"};
    return absolute;
}

status directory_handle::sync() const
{
    if (fsync(descriptor_) != 0)
        return failed(path_, "cannot sync the directory: ", errno);
    return {};
}

status lock_set::hold(const directory_handle &directory)
{
    // A directory already held by this set is not locked a second time.
    if (holds(directory.id()))
        return {};
    // A lock belongs to an open file description: the directory is opened
    // afresh, so that the lock is this set's alone.
    outcome<directory_handle> locked = directory_handle::open(directory.path());
    // Falls back to a duplicate of the given descriptor when the reopen fails or the path now
    // leads to another directory.
    if (!locked || locked.value().id() != directory.id())
        locked = directory.duplicate();
    if (!locked)
        return locked.error();
    const auto deadline = std::chrono::steady_clock::now() + lock_bound;
    bool noted = false;
    // A non-blocking attempt is retried every 20 ms until the deadline; EINTR counts as a reason
    // to retry.
    while (flock(locked.value().descriptor(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return failed(directory.path(), "cannot lock the directory: ", errno);
        if (std::chrono::steady_clock::now() >= deadline)
            return failure{failure::kind::other, directory.path(), "another run holds this directory locked"};
        // The note is sent only once per hold, however long the wait lasts.
        if (!noted) {
            report_note("waiting for another run's lock on " + directory.path());
            noted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    held_.emplace(directory.id(), std::move(locked.value()));
    return {};
}

}  // namespace seedbank::durable
