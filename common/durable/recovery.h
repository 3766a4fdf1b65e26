// Putting right what killed runs left in a directory.
//
// A program calls recover_directories_of() with every file it will read or
// write, before it reads anything.  For each directory among them
// (identified by device and inode, however it is spelled) it
//   - rolls back every interrupted commit of the running user recorded
//     there, in every directory that commit wrote to (commit.h), so that the
//     files are as they were before that run;
//   - leaves alone, and reports, records that belong to another user or are
//     not records this toolkit writes;
//   - removes the running user's temporary files and old copies that killed
//     runs left behind (a temporary file still locked by a live run stays).
// Nothing outside the helper files and outputs the records name, in the
// directories they lie in, is ever touched.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "outcome.h"

namespace seedbank {

// Recovers the directories where `files` lie (a file need not exist; a
// symbolic link counts for the directory it points into as well).  Fails
// when an interrupted commit cannot be rolled back completely; its record
// then stays for the next run.
status recover_directories_of(const std::vector<std::string> &files);

// Where one-line notes go: a rolled back commit, a record left alone, a wait
// for another run's lock.  None by default.
void set_commit_reporter(void (*report)(const std::string &note));

// How long a run waits for another run's lock on a directory before it
// gives up with a failure (default 30 s).
void set_lock_wait(std::chrono::milliseconds bound);

}  // namespace seedbank
