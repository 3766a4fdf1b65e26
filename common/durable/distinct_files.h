// A run never writes over what it reads, nor writes one file twice.
#pragma once
#include <string>
#include <vector>

#include "outcome.h"

namespace seedbank {

// Refuses, before anything is read, an output that names one of `inputs`
// (the same device and inode, after following symbolic links) and two
// outputs that name one file.  With `same_name_replaces`, an output may be
// an input of the same plain name in the same directory (a year that
// replaces its own maps).  The failure names the output.
status check_outputs_apart(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                           bool same_name_replaces = false);

}  // namespace seedbank
