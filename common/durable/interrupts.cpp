#include "interrupts.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "pending_temporaries.h"

namespace seedbank {

namespace durable {

namespace {

// Kept in fixed storage, written before a slot is marked live, so that a
// signal handler can walk it at any moment: it only reads flags and names
// and calls unlinkat, which is safe in a handler.
constexpr int registry_size = 64;

struct registry_slot {
    int directory = -1;
    char name[NAME_MAX + 1] = {};
    volatile sig_atomic_t live = 0;
};

registry_slot registry[registry_size];

}  // namespace

int register_temporary(int directory, const std::string &name)
{
    if (name.size() > NAME_MAX)
        return -1;
    for (int slot = 0; slot < registry_size; ++slot)
        if (registry[slot].live == 0) {
            registry[slot].directory = directory;
            std::memcpy(registry[slot].name, name.c_str(), name.size() + 1);
            registry[slot].live = 1;
            return slot;
        }
    return -1;  // not registered: a later run removes it instead
}

void unregister_temporary(int slot)
{
    if (slot >= 0)
        registry[slot].live = 0;
}

}  // namespace durable

void remove_pending_temporaries() noexcept
{
    for (durable::registry_slot &slot : durable::registry)
        if (slot.live != 0) {
            unlinkat(slot.directory, slot.name, 0);
            slot.live = 0;
        }
}

void hold_interrupts_for_good() noexcept
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal_number);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace seedbank
