// The steps that put an interrupted commit right, shared by the recovery of
// a directory and by a commit that fails half way (see recovery.h).
#pragma once
#include <string>
#include <vector>

#include "commit_record.h"
#include "directory_handle.h"
#include "outcome.h"

namespace seedbank::durable {

// Rolls back, under `locks`, every interrupted commit of this user recorded
// in `directory`, and removes the leftovers of killed runs there.
status recover_directory(const directory_handle &directory, lock_set &locks);

// One directory of a commit being undone or finished, with its record.
struct commit_part {
    const directory_handle *directory = nullptr;
    commit_record record;  // empty entries: no record of the commit there
    bool has_record = false;
};

// Puts every file of `parts` back as it was before the commit and removes
// the records (the primary's, parts[0], last).
status roll_back(const std::vector<commit_part> &parts);

// Removes what a commit that happened left: old copies and records.
status finish(const std::vector<commit_part> &parts);

}  // namespace seedbank::durable
