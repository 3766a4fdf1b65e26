// The edge between the library and a program: where failures are printed,
// signals are handled and the exit status is chosen.  Only a program's main
// calls these.
#pragma once
#include <string>
#include <vector>

#include "command_line.h"
#include "outcome.h"

namespace seedbank {

// The whole of a program's main: parses the command line, prints the help,
// the version or the usage when the words ask for it, and otherwise sets the
// program up (start_program) and runs `body`, whose result is the exit
// status.  Whatever `body` throws ends the run with status 1, after the
// temporary files of the outputs not yet committed were removed, and one
// line on standard error: "PROGRAM: out of memory" for std::bad_alloc,
// "PROGRAM: REASON" for any other std::exception, "PROGRAM: unexpected
// failure" for anything else.
int program_main(const program_description &program, int argc, char **argv, int (*body)(const command_line &line));

// Sets a program up (program_main calls it; calling it again does nothing):
//   - SIGINT, SIGTERM and SIGHUP (those not ignored when the program
//     started) remove the temporary files of the outputs not yet committed,
//     then end the program as they would have;
//   - SIGPIPE and SIGXFSZ are ignored, so that a write to a closed pipe or
//     past the file size limit fails and is reported like any other;
//   - an exit that skips the owners' destructors (exit() after a fatal
//     error) and std::terminate remove those temporary files too;
//   - a standard descriptor that is closed is taken by /dev/null, so that
//     no output file is ever opened on it and written by the progress;
//   - notes of the commit layer (a rolled back commit, a wait for a lock)
//     are printed as one line "PROGRAM: NOTE" on standard error;
//   - SEEDBANK_LOCK_WAIT_SECONDS, a whole number of seconds, bounds the
//     wait for another run's lock (otherwise ignored);
//   - a commit first makes sure that the progress printed so far reached
//     standard output: when it could not (a closed pipe), the commit fails
//     with "standard output" and the reason, and nothing is replaced.
void start_program();

// Before anything is read: puts right what killed runs left in the
// directories of every input and output (rolled back commits are noted),
// then refuses an output that names an input or another output (see
// check_outputs_apart).  The failure is for report_failure().
status prepare_files(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                     bool same_name_replaces = false);

// Prints `error` the way every program reports a failure and returns the
// exit status 1:
//   cannot_open      "Can't open output file FILE" on standard output (for
//                    files to read as well), then "PROGRAM: FILE: REASON" on
//                    standard error;
//   other, not_a_seed_map
//                    "PROGRAM: FILE: REASON" on standard error;
//   argument, schedule, seedling_list
//                    "PROGRAM: REASON" on standard error;
//   usage            "PROGRAM: REASON" (unless the reason is empty), then the
//                    usage of the program program_main runs, on standard
//                    error;
//   out_of_memory    the three lines of fatal_error on standard error;
//   beyond_limit     "PROGRAM: FILE: REASON", or "PROGRAM: REASON" when no
//                    file is concerned, on standard error.
[[nodiscard]] int report_failure(const failure &error);

// Ends the run after an allocation that failed: "Run-time error...", the
// designed text, "...now exiting to system..." on standard error, then exit
// status 1 (the temporary files of the outputs not yet committed are
// removed on the way out).
[[noreturn]] void fatal_error(const char *error_text);

// The check a commit makes first (start_program installs it): standard
// output and the failure message stream are flushed, and a write error on
// either, now or earlier, fails with "standard output" and its reason.
status progress_delivered();

}  // namespace seedbank
