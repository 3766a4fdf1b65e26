// Failures that library routines hand back to their caller instead of ending
// the process.  Only a program's main (see program_edge.h) prints them and
// chooses the exit status.
#pragma once
#include <optional>
#include <string>
#include <utility>

namespace seedbank {

// Why a routine could not do its work: what failed, the file concerned and
// the reason.  Each kind is reported in its own way (report_failure in
// program_edge.h prints them).
struct failure {
    enum class kind {
        cannot_open,     // a file to read or write could not be opened at all
        other,           // anything else: a read or a write that failed, ...
        argument,        // a command-line word refused; `file` is unused
        usage,           // a command line refused as a whole: the usage follows
                         // the reason (an empty reason: the usage alone)
        not_a_seed_map,  // `file` opened and read, but it is no seed map
        schedule,        // a schedule file unreadable or malformed; `reason`
                         // is the whole message, located in `file`
        seedling_list,   // a seedling list unreadable or malformed; `reason`
                         // is the whole message, located in `file`
        out_of_memory,   // an allocation failed; `reason` is the designed text,
                         // "allocation failure in vector()", ...
        beyond_limit,    // a count or size beyond what the routine takes;
                         // `reason` says which, `file` the file if any
    };
    kind what = kind::other;
    std::string file;
    std::string reason;
};

// A value, or the failure that prevented it.
template <class T> class outcome {
public:
    outcome(T value) : value_(std::move(value)) {}
    outcome(failure error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T &value() { return *value_; }
    const T &value() const { return *value_; }
    const failure &error() const { return error_; }

private:
    std::optional<T> value_;
    failure error_;
};

// Success, or the failure.
class status {
public:
    status() = default;
    status(failure error) : failed_(true), error_(std::move(error)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const failure &error() const { return error_; }

private:
    bool failed_ = false;
    failure error_;
};

}  // namespace seedbank
