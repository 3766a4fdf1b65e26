// The registry of temporary files not yet committed (see interrupts.h).
#pragma once
#include <string>

namespace seedbank::durable {

// Registers the temporary file `name` in the open directory `directory`;
// returns its slot, or -1 when the registry is full.
int register_temporary(int directory, const std::string &name);
void unregister_temporary(int slot);

}  // namespace seedbank::durable
