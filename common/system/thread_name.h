// Names for the threads of a run, as shown by top -H, ps -L, gdb and perf
// (at most 15 characters), so that the CPU time of each kind of work can
// be told apart.
#pragma once

namespace seedbank {

// Names the calling thread; a name the system refuses is ignored.
void name_this_thread(const char *name);

}  // namespace seedbank
