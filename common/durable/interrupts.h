// The temporary files an interrupted run must remove.
#pragma once

namespace seedbank {

// Removes the temporary file of every output not yet committed.  Safe to
// call from a signal handler and from any thread; the program layer calls it
// on SIGINT, SIGTERM, SIGHUP and on every way out that skips the owners'
// destructors.
void remove_pending_temporaries() noexcept;

// From the start of a commit to the end of the process, SIGINT, SIGTERM and
// SIGHUP wait, so that a commit is never cut short by them.
void hold_interrupts_for_good() noexcept;

}  // namespace seedbank
