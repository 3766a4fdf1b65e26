/*
 * check_outputs_apart refuses outputs that are the same file as an input or as one another,
 * comparing files by device and inode after links are followed. file_key equality requires both
 * sides to be known, so absent files, failed stats and character devices never match anything; two
 * outputs to /dev/null are therefore allowed. For outputs that may not exist yet, place_of follows
 * the chain of links by hand and compares the identity of the final directory together with the
 * final name.
 */
#include "distinct_files.h"

#include "directory_handle.h"

#include <sys/stat.h>
#include <unistd.h>

namespace seedbank {

namespace {

using durable::base_of;
using durable::directory_of;

// A file as the system knows it: its device and inode, once links are
// followed.  Absent files and devices (/dev/null) are no one's file.
struct file_key {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_key &other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

file_key key_of(const std::string &path)
{
    struct stat status;
    // A character device counts as no one's file, so writing several outputs to one is not
    // refused.
    if (path.empty() || stat(path.c_str(), &status) != 0 || S_ISCHR(status.st_mode))
        return {};
    return {true, status.st_dev, status.st_ino};
}

// Where an output that does not exist yet would be created: the directory
// and name at the end of its chain of links.
struct place {
    file_key directory;
    std::string base;
    bool operator==(const place &other) const { return directory == other.directory && base == other.base; }
};

place place_of(const std::string &path)
{
    std::string at = path;
    // Follows at most 40 links and stops at the first name that is not a link or cannot be read.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        std::string value(4096, '\0');
        const ssize_t length = readlink(at.c_str(), value.data(), value.size());
        // A result that fills the buffer may be cut off, so the chain is not followed further.
        if (length <= 0 || static_cast<std::size_t>(length) >= value.size())
            break;
        value.resize(static_cast<std::size_t>(length));
        // A relative link target is resolved against the link's own directory: "d/l" pointing to
        // "x" becomes "d/x".
        at = value[0] == '/' ? value : directory_of(at) + "/" + value;
    }
    return {key_of(directory_of(at)), base_of(at)};
}

bool same_name_in_same_directory(const std::string &a, const std::string &b)
{
    // The directories are compared by identity, not by text, so "./a" and "a" match.
    return base_of(a) == base_of(b) && key_of(directory_of(a)) == key_of(directory_of(b));
}

}  // namespace

status check_outputs_apart(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                           bool same_name_replaces)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const file_key output = key_of(outputs[i]);
        // The same-name exception applies only when same_name_replaces is set.
        for (const std::string &input : inputs)
            if (output == key_of(input) && !(same_name_replaces && same_name_in_same_directory(outputs[i], input)))
                return failure{failure::kind::other, outputs[i],
                               "is the input " + input + ": an output may not replace what the run reads"};
        for (std::size_t j = 0; j < i; ++j) {
            // Two outputs clash if they are the same existing file, or if both would be created at
            // the same name in the same known directory.
            const place here = place_of(outputs[i]);
            if (output == key_of(outputs[j]) || (here.directory.known && here == place_of(outputs[j])))
                return failure{failure::kind::other, outputs[i], "names the same file as the output " + outputs[j]};
        }
    }
    return {};
}

}  // namespace seedbank
