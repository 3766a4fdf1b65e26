// All-or-nothing output files.
//
// Every file a program writes goes first to a temporary file beside its
// destination (".seedbank.<name>.new", created afresh and locked by its
// run) and is moved into place only when the program commits, after all its
// outputs were written completely and flushed to disk.  A commit of several
// files, in one directory or in several, is all or nothing even when the
// process is killed at any moment: see commit.h for the protocol and
// recovery.h for how the next run puts an interrupted commit right.
//
// Only plain regular files are replaced, and only in the directory where
// they lie: a destination that is a directory, a FIFO, a socket or a block
// device is refused, a symbolic link is followed only when the kernel's rule
// for links in shared directories would follow it, and a character device
// (/dev/null, /dev/full) is written directly, since it cannot be replaced.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "outcome.h"

namespace seedbank {

struct output_sink;

// One output being written.  Move-only: the open stream and the temporary
// file belong to exactly one owner.  An output that goes before it was
// committed is discarded: its stream is closed and its temporary file removed.
class output_file {
public:
    output_file();
    ~output_file();
    output_file(output_file &&other) noexcept;
    output_file &operator=(output_file &&other) noexcept;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;

    // The stream to write to; null once closed.
    FILE *stream() const { return stream_; }
    // The destination, as the caller named it.
    const std::string &name() const { return name_; }

private:
    friend outcome<output_file> open_output(const std::string &name);
    friend status close_output(output_file &file);
    friend status commit_outputs(std::vector<output_file> &outputs);
    void discard();

    std::string name_;
    std::string directory_;  // the destination's directory, as spelled
    std::string base_;       // the destination's plain name in it
    std::string temp_base_;  // the temporary file's plain name; empty when written directly
    int directory_descriptor_ = -1;
    FILE *stream_ = nullptr;
    std::unique_ptr<output_sink> sink_;
    int lock_descriptor_ = -1;  // holds the temporary file's lock until the commit
    int registry_slot_ = -1;    // where an interrupt finds the temporary file
};

// Opens `name` for writing, after the interrupted commits of its directory
// were put right.  Fails with failure::kind::cannot_open (and the reason)
// when that is impossible: missing directory, a directory, FIFO or device in
// the way, a name too long, another run writing the same file, a foreign
// file in the place of the temporary file.
outcome<output_file> open_output(const std::string &name);

// Flushes, syncs and closes the stream.  A write or close error (disk full,
// file size limit) fails with the file and the reason.  The output stays
// pending until commit_outputs().
status close_output(output_file &file);

// Moves every closed output into place, all of them or none.  On failure
// the destinations are as they were before, and the outputs are discarded.
// Two outputs that name one file are refused before anything moves.
status commit_outputs(std::vector<output_file> &outputs);

// Convenience for a single output.
status commit_output(output_file &output);

// A check run at the start of every commit (the program layer's: standard
// output still delivers the progress); its failure fails the commit.
void set_commit_precondition(status (*check)());

}  // namespace seedbank
