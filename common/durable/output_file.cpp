/*
 * Opens outputs as locked temporary files beside their destinations and later puts them all in
 * place in one commit. open_output resolves the name by hand through links, recovers the
 * directory, creates the temporary with O_EXCL under an flock, copies the old file's attributes,
 * registers the temporary for removal at signal time, and attaches a stdio stream that writes
 * through an output_sink. A character device is written directly, with no temporary.
 * commit_outputs closes and syncs each stream, refuses two outputs at one directory and name, runs
 * the optional precondition, blocks interrupts and hands the items to commit_items; discard then
 * removes any temporary still left.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commit.h"
#include "directory_handle.h"
#include "helper_names.h"
#include "interrupts.h"
#include "pending_temporaries.h"
#include "recovery_steps.h"

namespace seedbank {

// Where a stream's bytes go: the descriptor, and the first error a write
// met, kept because the writers (the PNG encoder among them) ignore errors.
struct output_sink {
    int descriptor = -1;
    int error_number = 0;
    durable::directory_handle directory;
    // Taken from the freshly created temporary and passed on to the commit.
    ino_t temporary_inode = 0;
};

namespace {

// Installed by set_commit_precondition; when null, no extra check runs before a commit.
status (*commit_precondition)() = nullptr;

failure cannot_open(const std::string &name, const std::string &reason)
{
    return {failure::kind::cannot_open, name, reason};
}

failure failed(const std::string &name, const std::string &what, int error_number)
{
    return {failure::kind::other, name, what + std::strerror(error_number)};
}

using durable::base_of;
using durable::directory_of;

// --- Streams ----------------------------------------------------------------

ssize_t write_to_sink(void *cookie, const char *bytes, size_t size)
{
    // Loops until every byte is written, continuing after short writes and retrying on EINTR.
    output_sink *sink = static_cast<output_sink *>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t written = write(sink->descriptor, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is recorded as EIO; the count already written is returned if there
        // is one, else -1.
        if (written <= 0) {
            if (sink->error_number == 0)
                sink->error_number = written < 0 ? errno : EIO;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(written);
    }
    return static_cast<ssize_t>(done);
}

int close_sink(void *cookie)
{
    output_sink *sink = static_cast<output_sink *>(cookie);
    // A close error is kept only if no write error came first.
    const int result = close(sink->descriptor);
    if (result != 0 && sink->error_number == 0)
        sink->error_number = errno;
    sink->descriptor = -1;
    return result;
}

FILE *attach_stream(output_sink &sink)
{
    // No read or seek functions: the stream only writes and closes.
    cookie_io_functions_t functions = {nullptr, write_to_sink, nullptr, close_sink};
    return fopencookie(&sink, "wb", functions);
}

// --- Destinations -----------------------------------------------------------

// Where an output lands: a plain name in an open directory, and what is
// there now.
struct destination {
    durable::directory_handle directory;
    std::string base;
    bool exists = false;
    struct stat status = {};
};

// The kernel's rule for symbolic links in shared directories: in a sticky
// directory that anyone may write, only a link of this user's or of the
// directory's owner is followed.
bool may_follow(const struct stat &link, const struct stat &directory)
{
    // Shared means sticky and writable by others.
    const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

const char *kind_refused(mode_t mode)
{
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "is a FIFO: refused as an output";
    if (S_ISSOCK(mode))
        return "is a socket: refused as an output";
    if (S_ISBLK(mode))
        return "is a block device: refused as an output";
    return nullptr;
}

outcome<destination> find_destination(const std::string &name)
{
    // Each hop opens the link's directory and checks it, rather than letting open follow links;
    // after 40 hops the result is ELOOP.
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        destination found;
        found.base = base_of(path);
        // A path ending in "/" gives an empty base and ENOENT; "." or ".." gives EISDIR.
        if (!durable::is_plain_name(found.base))
            return cannot_open(name, std::strerror(found.base.empty() ? ENOENT : EISDIR));
        outcome<durable::directory_handle> directory = durable::directory_handle::open(directory_of(path));
        if (!directory)
            return cannot_open(name, directory.error().reason);
        found.directory = std::move(directory.value());
        if (!durable::status_of(found.directory.descriptor(), found.base, found.status)) {
            if (errno != ENOENT)
                return cannot_open(name, std::strerror(errno));
            // A name that does not exist yet is a valid destination, with exists left false.
            return found;
        }
        found.exists = true;
        if (!S_ISLNK(found.status.st_mode)) {
            if (const char *refused = kind_refused(found.status.st_mode))
                return cannot_open(name, refused);
            return found;
        }
        // Checked before the link is read, so a refused link is never followed.
        if (!may_follow(found.status, found.directory.attributes()))
            return cannot_open(name, "a symbolic link of another user in a shared directory: not followed");
        std::string value(PATH_MAX, '\0');
        const ssize_t length = readlinkat(found.directory.descriptor(), found.base.c_str(), value.data(), value.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= value.size())
            return cannot_open(name, std::strerror(length < 0 ? errno : ENAMETOOLONG));
        value.resize(static_cast<std::size_t>(length));
        // A relative target is resolved against the link's directory: "out/a" pointing to "b"
        // becomes "out/b".
        path = value[0] == '/' ? value : directory_of(path) + "/" + value;
    }
    return cannot_open(name, std::strerror(ELOOP));
}

// Creates the temporary file of `base`, with O_EXCL: one that is there and
// is this user's, unlocked, was left by a killed run and is replaced; any
// other file in its place is never opened for writing.
outcome<int> create_temporary(const std::string &name, const durable::directory_handle &directory,
                              const std::string &temp)
{
    // A file that vanishes or is swapped between steps costs one attempt; after four attempts the
    // name is refused.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int descriptor =
            openat(directory.descriptor(), temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            // A new file that cannot be locked means another run has opened it in the meantime.
            if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
                return descriptor;
            close(descriptor);
            return cannot_open(name, "another run is writing this file now");
        }
        if (errno != EEXIST)
            return cannot_open(name, std::strerror(errno));
        struct stat status;
        if (!durable::status_of(directory.descriptor(), temp, status))
            continue;
        // Only a regular file with a single link, owned by this user, is treated as left over.
        if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || status.st_nlink != 1)
            return cannot_open(name, "a file of another user or of another kind is in the way: " + temp);
        const int existing = durable::open_to_read(directory.descriptor(), temp);
        if (existing < 0)
            continue;
        struct stat opened;
        // The inode comparison catches a file swapped between the stat and the open.
        const bool same = fstat(existing, &opened) == 0 && opened.st_ino == status.st_ino;
        // A temporary still locked belongs to a run that is alive.
        if (same && flock(existing, LOCK_EX | LOCK_NB) != 0) {
            close(existing);
            return cannot_open(name, "another run is writing this file now");
        }
        // An unlocked leftover is removed, and the next attempt creates the file afresh.
        if (same)
            unlinkat(directory.descriptor(), temp.c_str(), 0);
        close(existing);
    }
    return cannot_open(name, "a file of another user or of another kind is in the way: " + temp);
}

// The replaced file's permission bits, but never set-user-ID or
// set-group-ID; its owner and group where the run may keep them.
status take_over_attributes(int descriptor, const destination &where, const std::string &name)
{
    // The default is 0666 minus the umask; umask can only be read by setting it, so it is restored
    // at once.
    mode_t mode = 0666;
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
    // Takes the old file's mode masked with 0777, dropping set-ID and sticky bits; root keeps the
    // owner and group, others try to keep the group, and a failed fchown is ignored.
    if (where.exists && S_ISREG(where.status.st_mode)) {
        if (geteuid() == 0)
            (void)fchown(descriptor, where.status.st_uid, where.status.st_gid);
        else if (where.status.st_gid != getegid())
            (void)fchown(descriptor, static_cast<uid_t>(-1), where.status.st_gid);
        mode = where.status.st_mode & 0777;
    }
    if (fchmod(descriptor, mode) != 0)
        return failed(name, "cannot set the permissions: ", errno);
    return {};
}

}  // namespace

output_file::output_file() = default;

output_file::~output_file()
{
    discard();
}

// The exchanges leave the source with nothing to close or remove, so its destructor does nothing.
output_file::output_file(output_file &&other) noexcept
    : name_(std::move(other.name_)), directory_(std::move(other.directory_)), base_(std::move(other.base_)),
      temp_base_(std::exchange(other.temp_base_, std::string())),
      directory_descriptor_(std::exchange(other.directory_descriptor_, -1)),
      stream_(std::exchange(other.stream_, nullptr)), sink_(std::move(other.sink_)),
      lock_descriptor_(std::exchange(other.lock_descriptor_, -1)),
      registry_slot_(std::exchange(other.registry_slot_, -1))
{
}

output_file &output_file::operator=(output_file &&other) noexcept
{
    if (this != &other) {
        // Discards this object's own temporary before taking the other's.
        discard();
        name_ = std::move(other.name_);
        directory_ = std::move(other.directory_);
        base_ = std::move(other.base_);
        temp_base_ = std::exchange(other.temp_base_, std::string());
        directory_descriptor_ = std::exchange(other.directory_descriptor_, -1);
        stream_ = std::exchange(other.stream_, nullptr);
        sink_ = std::move(other.sink_);
        lock_descriptor_ = std::exchange(other.lock_descriptor_, -1);
        registry_slot_ = std::exchange(other.registry_slot_, -1);
    }
    return *this;
}

// Every step clears its own field, so discard may run again. The slot is unregistered before the
// temporary is removed by name, and the lock goes last, when its duplicate descriptor is closed.
void output_file::discard()
{
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    durable::unregister_temporary(registry_slot_);
    registry_slot_ = -1;
    if (!temp_base_.empty() && directory_descriptor_ >= 0) {
        unlinkat(directory_descriptor_, temp_base_.c_str(), 0);
        temp_base_.clear();
    }
    if (lock_descriptor_ >= 0) {
        close(lock_descriptor_);
        lock_descriptor_ = -1;
    }
    directory_descriptor_ = -1;  // owned by the sink
}

outcome<output_file> open_output(const std::string &name)
{
    output_file file;
    file.name_ = name;
    // The sink lives on the heap because fopencookie keeps its address; moving the output_file
    // then moves only the pointer.
    file.sink_ = std::make_unique<output_sink>();
    if (name.empty())
        return cannot_open(name, std::strerror(ENOENT));
    outcome<destination> where = find_destination(name);
    if (!where)
        return where.error();

    if (where.value().exists && S_ISCHR(where.value().status.st_mode)) {
        // A device such as /dev/null cannot be replaced: it is written directly.
        file.sink_->descriptor = openat(where.value().directory.descriptor(), where.value().base.c_str(),
                                        O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (file.sink_->descriptor < 0)
            return cannot_open(name, std::strerror(errno));
        file.stream_ = attach_stream(*file.sink_);
        if (file.stream_ == nullptr) {
            const int error_number = errno;
            close(file.sink_->descriptor);
            return cannot_open(name, std::strerror(error_number));
        }
        return file;
    }

    durable::lock_set locks;
    // The lock_set is local, so the locks it takes last only until open_output returns.
    if (status recovered = durable::recover_directory(where.value().directory, locks); !recovered)
        return recovered.error();
    const std::string temp = durable::temporary_name(where.value().base);
    outcome<int> descriptor = create_temporary(name, where.value().directory, temp);
    if (!descriptor)
        return descriptor.error();
    file.sink_->descriptor = descriptor.value();
    file.directory_ = where.value().directory.path();
    file.base_ = where.value().base;
    file.temp_base_ = temp;
    // Borrows the descriptor that the sink's handle owns after the next line's move.
    file.directory_descriptor_ = where.value().directory.descriptor();
    file.sink_->directory = std::move(where.value().directory);
    // A failed registration gives -1, and the temporary is then left for a later run to remove.
    file.registry_slot_ = durable::register_temporary(file.directory_descriptor_, temp);
    struct stat created;
    // From here on, an early return destroys the file, and discard removes the temporary.
    if (fstat(descriptor.value(), &created) != 0)
        return failed(name, "", errno);
    file.sink_->temporary_inode = created.st_ino;
    if (status attributes = take_over_attributes(descriptor.value(), where.value(), name); !attributes)
        return attributes.error();
    // The lock lives on this second descriptor until the commit, so that the
    // finished file stays marked as this run's after its stream is closed.
    file.lock_descriptor_ = fcntl(descriptor.value(), F_DUPFD_CLOEXEC, 3);
    file.stream_ = attach_stream(*file.sink_);
    // A failed duplicate or stream is reported with errno from whichever call failed.
    if (file.stream_ == nullptr || file.lock_descriptor_ < 0)
        return cannot_open(name, std::strerror(errno));
    return file;
}

status close_output(output_file &file)
{
    if (file.stream_ == nullptr)
        return {};
    // Flushed and on disk before it may replace anything.
    std::fflush(file.stream_);
    output_sink &sink = *file.sink_;
    // Only a temporary is synced, and only if writing has not already failed; a device is not
    // synced.
    if (sink.error_number == 0 && !file.temp_base_.empty() && fsync(sink.descriptor) != 0)
        sink.error_number = errno;
    const bool stream_failed = std::ferror(file.stream_) != 0;
    std::fclose(file.stream_);
    file.stream_ = nullptr;
    // A sink error wins; a stream error without one is reported as EIO.
    const int error_number = sink.error_number != 0 ? sink.error_number : (stream_failed ? EIO : 0);
    if (error_number != 0)
        return failed(file.name_, "cannot write: ", error_number);
    return {};
}

status commit_outputs(std::vector<output_file> &outputs)
{
    status result;
    std::vector<durable::commit_item> items;
    std::map<std::pair<durable::directory_id, std::string>, std::string> destinations;
    for (output_file &file : outputs) {
        // Stops at the first failure, but the loop below still discards every output.
        if (!result)
            break;
        if (file.stream_ != nullptr)
            result = close_output(file);
        // Device outputs have no temporary and take no part in the commit.
        if (!result || file.temp_base_.empty())
            continue;
        const durable::directory_handle &directory = file.sink_->directory;
        // The same directory identity with the same name twice is refused, naming the output seen
        // first.
        auto [at, added] = destinations.emplace(std::pair{directory.id(), file.base_}, file.name_);
        if (!added) {
            result = failure{failure::kind::other, file.name_, "names the same file as the output " + at->second};
            break;
        }
        items.push_back({&directory, file.base_, file.temp_base_, file.sink_->temporary_inode, file.name_});
    }
    // An output's own failure is reported before the program's.
    if (result && commit_precondition != nullptr)
        result = commit_precondition();
    if (result) {
        // Interrupts stay blocked until the process ends, whether or not the commit succeeds.
        hold_interrupts_for_good();
        result = durable::commit_items(items);
    }
    // Every output is discarded here, which releases its lock; only a failed commit leaves
    // temporaries behind to be removed.
    for (output_file &file : outputs) {
        if (result)
            file.temp_base_.clear();  // moved: nothing left to remove
        file.discard();
    }
    return result;
}

status commit_output(output_file &output)
{
    std::vector<output_file> outputs;
    // The output is moved in, so the caller's object is left empty.
    outputs.push_back(std::move(output));
    return commit_outputs(outputs);
}

void set_commit_precondition(status (*check)())
{
    commit_precondition = check;
}

}  // namespace seedbank
