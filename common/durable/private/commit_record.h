// The record of a commit, one in every directory the commit writes to.
//
//   seedbank commit record 2
//   tag TAG
//   directories K
//   DEVICE INODE LENGTH:PATH          (K lines; the first is the primary)
//   entries N
//   LENGTH:TARGET                     (N groups of four lines)
//   LENGTH:TEMPORARY INODE
//   LENGTH:OLD-COPY INODE             (0: and 0 when nothing was replaced)
//   end
//
// Names are written as their length, a colon and their bytes, so that any
// byte a file name may hold survives; every name of an entry is a plain
// name in the record's own directory.  A record without its last line was
// cut short while it was written, before anything was renamed.
#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "directory_handle.h"

namespace seedbank::durable {

struct record_directory {
    directory_id id;
    std::string path;  // absolute; found by it, trusted only by its id
};

struct record_entry {
    std::string target;
    std::string temporary;
    ino_t temporary_inode = 0;
    std::string old_copy;  // empty: nothing was replaced
    ino_t old_copy_inode = 0;
};

struct commit_record {
    std::string tag;
    std::vector<record_directory> directories;
    std::vector<record_entry> entries;
};

std::string record_text(const commit_record &record);

// What the text of a file named like a record holds.
struct parsed_record {
    enum class state { whole, cut_short, foreign } what = state::foreign;
    commit_record record;
};
parsed_record parse_record(const std::string &text);

}  // namespace seedbank::durable
