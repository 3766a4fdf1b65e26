/*
 * Commits a set of temporary files onto their targets across one or more directories, in steps a
 * later run can finish or undo after a crash. commit_items groups the items into one part per
 * directory, with the first item's directory as the primary, then locks the directories in id
 * order and recovers each. It hard-links each existing target to an old copy, writes one record
 * per directory with the primary's last, and renames the temporaries into place. Removing the
 * primary's record is the commit point. Failures before that point go through undo, and
 * remove_helpers clears the old copies and records.
 */
#include "commit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "commit_record.h"
#include "helper_names.h"
#include "recovery_steps.h"

namespace seedbank::durable {

namespace {

// The reason is `what` followed by the system's text for error_number, so callers pass a prefix
// ending in ": ".
failure failed(const std::string &file, const std::string &what, int error_number)
{
    return {failure::kind::other, file, what + std::strerror(error_number)};
}

bool write_all(int descriptor, const std::string &text)
{
    std::size_t done = 0;
    // A short write continues from `done`, EINTR retries, and a write of zero bytes is reported as
    // EIO so the caller still finds a meaningful errno.
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

status write_record(const commit_part &part, const std::string &first_name)
{
    const std::string name = record_name(part.record.tag);
    // O_EXCL makes the open fail if a record of this name already exists instead of overwriting
    // it; O_NOFOLLOW refuses a symbolic link there.
    const int descriptor =
        openat(part.directory->descriptor(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return failed(first_name, "cannot write the commit record: ", errno);
    const bool written = write_all(descriptor, record_text(part.record)) && fsync(descriptor) == 0;
    // errno is saved before close, which may change it.
    const int error_number = errno;
    close(descriptor);
    if (!written) {
        // A failed write or fsync removes the partial record, so no torn record is left behind.
        unlinkat(part.directory->descriptor(), name.c_str(), 0);
        return failed(first_name, "cannot write the commit record: ", error_number);
    }
    // The directory sync makes the record's name itself durable, not only its contents.
    return part.directory->sync();
}

// The parts of the commit, one per directory, the primary first.
std::vector<commit_part> parts_of(const std::vector<commit_item> &items, const std::string &tag)
{
    std::vector<commit_part> parts;
    std::map<directory_id, std::size_t> index;
    for (const commit_item &item : items) {
        // emplace inserts only for a directory's first item; later items reuse its index, so every
        // item of a directory lands in one record, and the first item's directory becomes
        // parts[0].
        auto [at, added] = index.emplace(item.directory->id(), parts.size());
        if (added) {
            commit_part part;
            part.directory = item.directory;
            part.record.tag = tag;
            parts.push_back(part);
        }
        // The old copy's name stays empty and its inode 0 until keep_old_files fills them.
        parts[at->second].record.entries.push_back({item.target, item.temporary, item.temporary_inode, "", 0});
    }
    return parts;
}

status sync_all(const std::vector<commit_part> &parts)
{
    for (const commit_part &part : parts)
        if (status synced = part.directory->sync(); !synced)
            return synced;
    return {};
}

// Step 3: the old copies.
status keep_old_files(std::vector<commit_part> &parts, const std::map<std::string, std::string> &names)
{
    for (commit_part &part : parts) {
        const int at = part.directory->descriptor();
        for (record_entry &entry : part.record.entries) {
            const std::string old_copy = old_copy_name(part.record.tag, entry.target);
            if (linkat(at, entry.target.c_str(), at, old_copy.c_str(), 0) != 0) {
                // A target that does not exist yet has nothing to keep; its entry keeps an empty
                // old copy, which remove_helpers then skips.
                if (errno == ENOENT)
                    continue;
                return failed(names.at(part.directory->path() + "/" + entry.target),
                              "cannot keep the old file while committing: ", errno);
            }
            struct stat status;
            if (!status_of(at, old_copy, status))
                return failed(old_copy, "cannot keep the old file while committing: ", errno);
            entry.old_copy = old_copy;
            entry.old_copy_inode = status.st_ino;
        }
    }
    return sync_all(parts);
}

// Undoes a commit that failed before its commit point; the first failure
// is the one reported, the records stay for the next run if this fails too.
status undo(std::vector<commit_part> &parts, const failure &cause)
{
    (void)roll_back(parts);
    // roll_back's own status is dropped so that the original cause is reported.
    return cause;
}

// Removes the old copies and the records of the commit, the primary's last.
void remove_helpers(const std::vector<commit_part> &parts)
{
    for (const commit_part &part : parts)
        for (const record_entry &entry : part.record.entries)
            if (!entry.old_copy.empty())
                unlinkat(part.directory->descriptor(), entry.old_copy.c_str(), 0);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // (k + 1) % size visits parts 1 to n - 1 and then part 0: with three parts the order is 1,
        // 2, 0; with one part it is just 0.
        const commit_part &part = parts[(k + 1) % parts.size()];
        // has_record is set only after a record was written, so a failure partway through removes
        // only the records that exist.
        if (part.has_record)
            unlinkat(part.directory->descriptor(), record_name(part.record.tag).c_str(), 0);
    }
}

}  // namespace

status commit_items(const std::vector<commit_item> &items)
{
    if (items.empty())
        return {};
    std::vector<commit_part> parts = parts_of(items, new_tag());
    std::map<std::string, std::string> names;  // directory/target -> as the caller spelled it
    for (const commit_item &item : items)
        names[item.directory->path() + "/" + item.target] = item.name;

    // 1. and 2.
    std::vector<const directory_handle *> order;
    for (const commit_part &part : parts)
        order.push_back(part.directory);
    // Sorting by directory id gives every commit the same lock order over shared directories.
    std::sort(order.begin(), order.end(),
              [](const directory_handle *a, const directory_handle *b) { return a->id() < b->id(); });
    lock_set locks;
    for (const directory_handle *directory : order)
        if (status held = locks.hold(*directory); !held)
            return failure{failure::kind::other, held.error().file, held.error().reason};
    // Recovery runs only once every lock is held.
    for (const directory_handle *directory : order)
        if (status recovered = recover_directory(*directory, locks); !recovered)
            return recovered;

    std::vector<record_directory> directories;
    for (const commit_part &part : parts) {
        std::string path;
        // Absolute paths are looked up only when more than one directory takes part; a single part
        // records an empty path.
        if (parts.size() > 1) {
            outcome<std::string> absolute = part.directory->absolute_path();
            if (!absolute)
                return absolute.error();
            path = absolute.value();
        }
        directories.push_back({part.directory->id(), path});
    }
    for (commit_part &part : parts)
        part.record.directories = directories;

    // 3.
    if (status kept = keep_old_files(parts, names); !kept) {
        remove_helpers(parts);
        return kept;
    }
    // 4. The primary's record last: without it, nothing has been renamed.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // The primary's record is written last, in the same order remove_helpers uses, so while it
        // is missing no rename has happened.
        commit_part &part = parts[(k + 1) % parts.size()];
        if (status written = write_record(part, items.front().name); !written) {
            remove_helpers(parts);
            return written;
        }
        part.has_record = true;
    }
    // 5.
    for (const commit_item &item : items)
        if (renameat(item.directory->descriptor(), item.temporary.c_str(), item.directory->descriptor(),
                     item.target.c_str()) != 0)
            return undo(parts, failed(item.name, "cannot put in place: ", errno));
    // The renames are synced in every directory before the commit point.
    if (status synced = sync_all(parts); !synced)
        return undo(parts, synced.error());
    // 6. The commit point.  Should its sync fail, whether it reached the
    // disk is unknown: the old files are put back, as a roll back of a
    // record that came back would.
    const commit_part &primary = parts.front();
    // Once the primary's record is gone, the commit counts as done.
    if (unlinkat(primary.directory->descriptor(), record_name(primary.record.tag).c_str(), 0) != 0)
        return undo(parts, failed(items.front().name, "cannot complete the commit: ", errno));
    if (status synced = primary.directory->sync(); !synced)
        return undo(parts, synced.error());
    // 7. Housekeeping: what a kill leaves of it, a later run finishes.
    remove_helpers(parts);
    return {};
}

}  // namespace seedbank::durable
