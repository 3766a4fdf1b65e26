/*
 * Puts right, in each directory about to be read or written, whatever interrupted commits and
 * killed runs left there. recover_directory sorts the directory's entries by their helper names
 * and, only if any exist, takes the directory's lock and lists them again. For each whole record
 * of this user, parts_of opens every directory the record names, checked by device and inode;
 * settle then locks them all, reads each one's own record, and either finishes the commit or rolls
 * it back. Records cut short are removed, foreign ones are noted and left alone, and stray old
 * copies and unlocked temporaries are removed. roll_back and finish are also used by a commit that
 * fails half way.
 */
#include "recovery.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

#include "helper_names.h"
#include "recovery_steps.h"

namespace seedbank {

namespace durable {

namespace {

failure failed(const std::string &file, const std::string &what, int error_number)
{
    // `what` ends in ": " so the system's reason reads on after it, as in "cannot remove: No such
    // file or directory".
    return {failure::kind::other, file, what + std::strerror(error_number)};
}

std::string in(const directory_handle &directory, const std::string &name)
{
    return directory.path() + "/" + name;
}

bool is_ours(const struct stat &status)
{
    // A link count of one means the file has no other name, here or elsewhere, that removing or
    // replacing this one could leave behind.
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_nlink == 1;
}

// The entry `name` when it is still the file `inode`.
bool still_the_file(const directory_handle &directory, const std::string &name, ino_t inode)
{
    struct stat status;
    // The device is compared too, since inode numbers are unique only within one file system; an
    // empty name (no old copy) never matches.
    return !name.empty() && status_of(directory.descriptor(), name, status) && status.st_ino == inode &&
           status.st_dev == directory.id().device;
}

status remove_entry(const directory_handle &directory, const std::string &name)
{
    // A missing entry counts as removed, so that a second recovery after a kill mid-way can repeat
    // the same step.
    if (unlinkat(directory.descriptor(), name.c_str(), 0) != 0 && errno != ENOENT)
        return failed(in(directory, name), "cannot remove: ", errno);
    return {};
}

// The text of the record `name` if it is a file of this user's.
struct record_file {
    bool ours = false;
    std::string text;
};

record_file read_record(const directory_handle &directory, const std::string &name)
{
    record_file file;
    // The checks run on the opened descriptor, so they judge the very file that is read; the 1 <<
    // 20 (1 MiB) cap bounds what is read into memory.
    const int descriptor = open_to_read(directory.descriptor(), name);
    if (descriptor < 0)
        return file;
    struct stat status;
    if (fstat(descriptor, &status) == 0 && is_ours(status) && status.st_size <= (1 << 20)) {
        file.ours = true;
        char buffer[4096];
        ssize_t got;
        while ((got = read(descriptor, buffer, sizeof buffer)) > 0)
            file.text.append(buffer, static_cast<std::size_t>(got));
        // A read error makes the record count as not ours, so partial text is never parsed as a
        // record.
        if (got < 0)
            file.ours = false;
    }
    close(descriptor);
    return file;
}

// The record of `tag` in `directory`: whole and ours, or absent.
struct found_record {
    enum class state { absent, whole, unusable } what = state::absent;
    commit_record record;
};

found_record find_record(const directory_handle &directory, const std::string &tag)
{
    struct stat status;
    // `absent` is kept only for no entry at all; anything there that cannot be read, is foreign,
    // is cut short or carries another tag is `unusable`.
    if (!status_of(directory.descriptor(), record_name(tag), status))
        return {};
    const record_file file = read_record(directory, record_name(tag));
    if (!file.ours)
        return {found_record::state::unusable, {}};
    parsed_record parsed = parse_record(file.text);
    if (parsed.what != parsed_record::state::whole || parsed.record.tag != tag)
        return {found_record::state::unusable, {}};
    return {found_record::state::whole, parsed.record};
}

// If the temporary still has its own name, the rename never happened. If the target is the
// temporary's inode, the rename happened, and the old copy is renamed back or, when nothing was
// replaced, the target is removed. In any other state the entry is left as it is.
status roll_back_entry(const directory_handle &directory, const record_entry &entry)
{
    const int at = directory.descriptor();
    if (still_the_file(directory, entry.temporary, entry.temporary_inode)) {
        // Not moved into place yet: the destination is untouched.
        if (status removed = remove_entry(directory, entry.temporary); !removed)
            return removed;
    } else if (still_the_file(directory, entry.target, entry.temporary_inode)) {
        if (!entry.old_copy.empty()) {
            // Without the old copy the target is not removed, since that would leave no file at
            // all under the name.
            if (!still_the_file(directory, entry.old_copy, entry.old_copy_inode))
                return failure{failure::kind::other, in(directory, entry.target),
                               "cannot roll back: the old copy " + entry.old_copy + " is gone"};
            if (renameat(at, entry.old_copy.c_str(), at, entry.target.c_str()) != 0)
                return failed(in(directory, entry.target), "cannot roll back: ", errno);
        } else if (status removed = remove_entry(directory, entry.target); !removed) {
            return removed;
        }
    }
    // When the rename never happened, the old copy is only a second link to the untouched
    // destination, so removing it loses nothing.
    if (!entry.old_copy.empty() && still_the_file(directory, entry.old_copy, entry.old_copy_inode))
        return remove_entry(directory, entry.old_copy);
    return {};
}

std::size_t files_of(const std::vector<commit_part> &parts)
{
    // Counts the entries of every part for the note; two entries in one directory and one in
    // another give 3 files.
    std::size_t files = 0;
    for (const commit_part &part : parts)
        files += part.record.entries.size();
    return files;
}

// Opens the other directories of `record`, found in `directory`, checked by
// their device and inode; the part of `directory` itself is included.
outcome<std::vector<commit_part>> parts_of(const commit_record &record, const directory_handle &directory,
                                           std::vector<directory_handle> &opened)
{
    // The parts point into `opened`, so the caller keeps it alive and unchanged while they are
    // used; its order is the record's, which makes parts[0] the primary.
    bool found_self = false;
    opened.reserve(record.directories.size());
    for (const record_directory &listed : record.directories) {
        if (listed.id == directory.id()) {
            found_self = true;
            // The directory being recovered is duplicated rather than reopened by its recorded
            // path, which might now lead elsewhere.
            outcome<directory_handle> self = directory.duplicate();
            if (!self)
                return self.error();
            opened.push_back(std::move(self.value()));
            continue;
        }
        outcome<directory_handle> other = directory_handle::open(listed.path);
        // A directory found by its path is used only if its device and inode are those recorded.
        if (!other || other.value().id() != listed.id)
            return failure{failure::kind::other, in(directory, record_name(record.tag)),
                           "cannot roll back an interrupted commit: it also wrote in " + listed.path +
                               ", which is gone or was replaced; remove the record to keep the files as they are"};
        opened.push_back(std::move(other.value()));
    }
    if (!found_self)
        return failure{failure::kind::other, in(directory, record_name(record.tag)),
                       "a commit record that does not name its own directory"};
    std::vector<commit_part> parts(opened.size());
    for (std::size_t i = 0; i < opened.size(); ++i)
        parts[i].directory = &opened[i];
    return parts;
}

// Settles the commit whose record `record` lies in `directory`.
status settle(const commit_record &record, const directory_handle &directory, lock_set &locks)
{
    std::vector<directory_handle> opened;
    outcome<std::vector<commit_part>> parts = parts_of(record, directory, opened);
    if (!parts)
        return parts.error();
    // Every directory is locked before any record is read; hold() skips a lock the set already
    // has, such as that of the directory being recovered.
    for (const directory_handle &other : opened)
        if (status held = locks.hold(other); !held)
            return held;
    for (commit_part &part : parts.value()) {
        // Each directory's record is read again under the lock, since every record names only
        // entries in its own directory.
        const found_record found = find_record(*part.directory, record.tag);
        if (found.what == found_record::state::unusable)
            return failure{failure::kind::other, in(*part.directory, record_name(record.tag)),
                           "cannot settle an interrupted commit: its record there is not this user's or not whole"};
        // A part whose record is already gone is skipped by both roll_back and finish.
        part.has_record = found.what == found_record::state::whole;
        part.record = found.record;
    }
    // The primary's record is removed at the commit point: while it is
    // there, the commit did not happen.
    if (!parts.value().front().has_record)
        return finish(parts.value());
    if (status undone = roll_back(parts.value()); !undone)
        return undone;
    const std::size_t files = files_of(parts.value());
    report_note("rolled back an interrupted commit of " + std::to_string(files) +
                (files == 1 ? " file in " : " files in ") + directory.path() +
                ": they are as they were before that run");
    return {};
}

// The helper files of a directory, by kind.
struct helper_listing {
    std::vector<std::string> records, old_copies, temporaries;
};

outcome<helper_listing> list_helpers(const directory_handle &directory)
{
    helper_listing listing;
    // A duplicate is listed because closedir closes the descriptor it was given, and the handle's
    // own descriptor must stay open; the duplicate shares its position, hence the rewind.
    const int descriptor = fcntl(directory.descriptor(), F_DUPFD_CLOEXEC, 3);
    DIR *stream = descriptor < 0 ? nullptr : fdopendir(descriptor);
    if (stream == nullptr) {
        const int error_number = errno;
        if (descriptor >= 0)
            close(descriptor);
        return failed(directory.path(), "cannot list the directory: ", error_number);
    }
    rewinddir(stream);
    // readdir returns null both at the end and on an error, and only errno tells them apart.
    errno = 0;
    while (const dirent *entry = readdir(stream)) {
        const std::string name = entry->d_name;
        const helper_kind kind = classify_helper(name);
        if (kind.what == helper_kind::of::record)
            listing.records.push_back(name);
        else if (kind.what == helper_kind::of::old_copy)
            listing.old_copies.push_back(name);
        else if (kind.what == helper_kind::of::temporary)
            listing.temporaries.push_back(name);
    }
    const int error_number = errno;
    closedir(stream);
    if (error_number != 0)
        return failed(directory.path(), "cannot list the directory: ", error_number);
    return listing;
}

// A temporary file of this user's that no live run holds locked.
bool is_abandoned_temporary(const directory_handle &directory, const std::string &name)
{
    struct stat status;
    // The name is checked first, then the opened file is compared with it, so the lock tried is
    // that of the file judged.
    if (!status_of(directory.descriptor(), name, status) || !is_ours(status))
        return false;
    const int descriptor = open_to_read(directory.descriptor(), name);
    if (descriptor < 0)
        return false;
    struct stat opened;
    const bool same = fstat(descriptor, &opened) == 0 && opened.st_ino == status.st_ino && is_ours(opened);
    // A run writing the file holds an exclusive flock on it, so a lock taken at once means no run
    // holds it; closing the descriptor releases the lock again.
    const bool abandoned = same && flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    close(descriptor);
    return abandoned;
}

}  // namespace

status roll_back(const std::vector<commit_part> &parts)
{
    // The primary last: while its record is there, the rest can be redone.
    for (std::size_t k = parts.size(); k-- > 0;) {
        const std::size_t i = (k + 1) % parts.size();  // secondaries, then the primary
        const commit_part &part = parts[i];
        if (!part.has_record)
            continue;
        for (const record_entry &entry : part.record.entries)
            if (status undone = roll_back_entry(*part.directory, entry); !undone)
                return undone;
        // The undone renames reach the disk before the record goes; otherwise a crash could lose
        // them with no record left to redo them.
        if (status synced = part.directory->sync(); !synced)
            return synced;
        if (status removed = remove_entry(*part.directory, record_name(part.record.tag)); !removed)
            return removed;
        if (status synced = part.directory->sync(); !synced)
            return synced;
    }
    return {};
}

status finish(const std::vector<commit_part> &parts)
{
    // The commit happened, so only leftovers go. Each record is removed after its entries, so a
    // kill part way leaves the record for the next run to finish.
    for (const commit_part &part : parts) {
        if (!part.has_record)
            continue;
        for (const record_entry &entry : part.record.entries) {
            if (still_the_file(*part.directory, entry.old_copy, entry.old_copy_inode))
                if (status removed = remove_entry(*part.directory, entry.old_copy); !removed)
                    return removed;
            if (still_the_file(*part.directory, entry.temporary, entry.temporary_inode))
                if (status removed = remove_entry(*part.directory, entry.temporary); !removed)
                    return removed;
        }
        if (status removed = remove_entry(*part.directory, record_name(part.record.tag)); !removed)
            return removed;
    }
    return {};
}

status recover_directory(const directory_handle &directory, lock_set &locks)
{
    outcome<helper_listing> listing = list_helpers(directory);
    if (!listing)
        return listing.error();
    // A directory with no helper names is left without taking its lock, so a run never waits on
    // another just to read.
    if (listing.value().records.empty() && listing.value().old_copies.empty() && listing.value().temporaries.empty())
        return {};
    if (status held = locks.hold(directory); !held)
        return held;
    // Listed again under the lock: a commit may have ended meanwhile.
    listing = list_helpers(directory);
    if (!listing)
        return listing.error();

    std::set<std::string> recorded_tags;
    for (const std::string &name : listing.value().records) {
        const record_file file = read_record(directory, name);
        const parsed_record parsed = file.ours ? parse_record(file.text) : parsed_record{};
        if (parsed.what == parsed_record::state::whole && record_name(parsed.record.tag) == name) {
            if (status settled = settle(parsed.record, directory, locks); !settled)
                return settled;
        } else if (parsed.what == parsed_record::state::cut_short && !classify_helper(name).tag.empty()) {
            // Cut short while written: nothing of its commit was renamed.
            if (status removed = remove_entry(directory, name); !removed)
                return removed;
        } else {
            // Once a run: a run looks at a directory several times.
            static std::set<std::pair<directory_id, std::string>> reported;
            if (reported.emplace(directory.id(), name).second)
                report_note("left alone " + in(directory, name) + ": it is not a commit record of this user");
            // The tag of a record left alone protects its old copies below, since they may be the
            // only remaining copy of a replaced file.
            recorded_tags.insert(classify_helper(name).tag);
        }
    }
    // Leftovers of killed runs: only this user's files, and housekeeping
    // only: a name that cannot be removed stays.
    for (const std::string &name : listing.value().old_copies) {
        struct stat status;
        // An old copy is removed only if it is this user's regular file and no record with its tag
        // exists at all; unlinkat's result is ignored, as this is housekeeping.
        if (recorded_tags.count(classify_helper(name).tag) == 0 && status_of(directory.descriptor(), name, status) &&
            S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
            find_record(directory, classify_helper(name).tag).what == found_record::state::absent)
            unlinkat(directory.descriptor(), name.c_str(), 0);
    }
    for (const std::string &name : listing.value().temporaries)
        if (is_abandoned_temporary(directory, name))
            unlinkat(directory.descriptor(), name.c_str(), 0);
    return {};
}

}  // namespace durable

// Recovers the directory of each file both as spelled and as resolved by realpath, so that a file
// reached through a symbolic link has its real directory recovered too. "a/b" gives "a", "/x"
// gives "/", and "x" gives "."; a file that does not exist keeps only its spelled path.
// Directories are deduplicated by device and inode, and each one gets its own lock set, released
// when the set goes.
status recover_directories_of(const std::vector<std::string> &files)
{
    std::vector<durable::directory_handle> directories;
    std::set<durable::directory_id> seen;
    for (const std::string &file : files) {
        std::vector<std::string> paths = {file};
        char *resolved = realpath(file.c_str(), nullptr);
        if (resolved != nullptr) {
            paths.emplace_back(resolved);
            std::free(resolved);
        }
        for (const std::string &path : paths) {
            const std::string::size_type slash = path.rfind('/');
            const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
            outcome<durable::directory_handle> opened = durable::directory_handle::open(directory);
            if (!opened || !seen.insert(opened.value().id()).second)
                continue;  // a directory that is not there holds nothing to recover
            directories.push_back(std::move(opened.value()));
        }
    }
    for (const durable::directory_handle &directory : directories) {
        durable::lock_set locks;
        if (status recovered = durable::recover_directory(directory, locks); !recovered)
            return recovered;
    }
    return {};
}

void set_commit_reporter(void (*report)(const std::string &note))
{
    // The reporter receives the notes of settle and recover_directory, such as that of a
    // rolled-back commit.
    durable::set_note_reporter(report);
}

void set_lock_wait(std::chrono::milliseconds bound)
{
    durable::set_lock_bound(bound);
}

}  // namespace seedbank
