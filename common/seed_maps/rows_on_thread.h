// A seed map decoded on a thread of its own while the calling thread takes
// its rows: decoding (zlib's inflating, most of a read) and whatever the
// caller does with the rows run at once on two cores.
#pragma once
#include <string>

#include "outcome.h"
#include "seed_map.h"

namespace seedbank {

// read_seed_map_rows(filename, sink), with the decoding on another thread:
// `sink` gets the same calls in the same order, all on the calling thread,
// and the result is the same.
outcome<seed_map_route> read_seed_map_rows_on_thread(const std::string &filename, seed_map_row_sink &sink);

}  // namespace seedbank
