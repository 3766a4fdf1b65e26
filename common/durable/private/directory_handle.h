// Directories as a commit sees them: opened once, identified by device and
// inode (however the path was spelled), locked with a bounded wait, synced.
#pragma once
#include <chrono>
#include <compare>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "outcome.h"

namespace seedbank::durable {

struct directory_id {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const directory_id &) const = default;
};

class directory_handle {
public:
    directory_handle() = default;
    ~directory_handle();
    directory_handle(directory_handle &&other) noexcept;
    directory_handle &operator=(directory_handle &&other) noexcept;
    directory_handle(const directory_handle &) = delete;
    directory_handle &operator=(const directory_handle &) = delete;

    // Opens the directory `path` (symbolic links in it are followed).
    static outcome<directory_handle> open(const std::string &path);
    // A second handle on the same directory.
    outcome<directory_handle> duplicate() const;

    int descriptor() const { return descriptor_; }
    const std::string &path() const { return path_; }
    directory_id id() const { return id_; }
    const struct stat &attributes() const { return status_; }
    // The directory's absolute path, checked to lead to this directory.
    outcome<std::string> absolute_path() const;
    // Flushes the directory's entries to disk.
    status sync() const;

private:
    int descriptor_ = -1;
    std::string path_;
    directory_id id_;
    struct stat status_ = {};
};

// The exclusive locks a run holds, one per directory: every commit and
// every roll back holds the lock of each directory it changes, so that
// neither ever sees the other half done.  Another run's lock is waited for
// up to a bound, with one note, then the run fails.
class lock_set {
public:
    // Locks `directory` unless this set already holds its lock.
    status hold(const directory_handle &directory);
    bool holds(directory_id id) const { return held_.count(id) != 0; }

private:
    std::map<directory_id, directory_handle> held_;  // released when the set goes
};

// Sets how long hold() waits; reports the note when it starts waiting.
void set_lock_bound(std::chrono::milliseconds bound);
void set_note_reporter(void (*report)(const std::string &note));
void report_note(const std::string &note);

// fstatat without following a final symbolic link; false if absent.
bool status_of(int directory, const std::string &name, struct stat &status);

// Opens `name` in `directory` to read it, never through a symbolic link and
// never waiting (a FIFO opens at once); -1 on failure, with errno.
int open_to_read(int directory, const std::string &name);

// The directory part of a path ("." for a plain name) and its last part.
std::string directory_of(const std::string &path);
std::string base_of(const std::string &path);

}  // namespace seedbank::durable
