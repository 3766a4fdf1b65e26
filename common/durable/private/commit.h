// The commit: every finished temporary file moved onto its destination, all
// of them or none, across any number of directories, surviving a kill at
// any moment.
//
// With the directories D1 (the primary: the first output's) .. Dk:
//  1. lock every directory (in the order of device and inode);
//  2. settle any interrupted commit of this user recorded there;
//  3. keep every file about to be replaced reachable as its old copy (a
//     hard link); sync the directories;
//  4. write a record in every directory, the primary's last, each synced
//     with its directory;
//  5. rename every temporary file onto its destination; sync the directories;
//  6. remove the primary's record and sync its directory: the commit point;
//  7. remove the old copies and the other records.
// A failure before step 6 rolls everything back and fails the commit; a kill
// before step 6 is rolled back by the next run that reads or writes in any
// of the directories; a kill after it leaves only step 7 to finish.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#include "directory_handle.h"
#include "outcome.h"

namespace seedbank::durable {

struct commit_item {
    const directory_handle *directory = nullptr;
    std::string target;     // plain name in the directory
    std::string temporary;  // plain name in the directory
    ino_t temporary_inode = 0;
    std::string name;  // as the caller spelled it, for messages
};

status commit_items(const std::vector<commit_item> &items);

}  // namespace seedbank::durable
