// The names of the helper files of a commit, all plain names in the
// directory of the output they serve:
//   ".seedbank.NAME.new"        an output being written (one per output, so
//                               that two runs writing one file meet)
//   ".seedbank.TAG.NAME.old"    the file NAME replaced by the commit TAG
//   ".seedbank.TAG.journal"     the record of the commit TAG
// TAG is 16 hexadecimal digits drawn afresh for every commit.  A name that
// would pass the file system's limit is replaced by one made from a hash of
// NAME, still the same for the same output.
#pragma once
#include <string>

namespace seedbank::durable {

std::string temporary_name(const std::string &base);
std::string old_copy_name(const std::string &tag, const std::string &base);
std::string record_name(const std::string &tag);

// A fresh tag from the system's random source.
std::string new_tag();

// What a directory entry is, by its name alone.
struct helper_kind {
    enum class of { none, temporary, old_copy, record } what = of::none;
    std::string tag;  // of an old copy or a record; empty for the record
                      // ".seedbank.journal" of earlier versions
};
helper_kind classify_helper(const std::string &name);

// A name that stays inside its directory: not empty, no '/', not "." or "..".
bool is_plain_name(const std::string &name);

}  // namespace seedbank::durable
