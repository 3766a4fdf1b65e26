/*
 * Restarts the shared random module first, then the beta stream.
 */
#include "fresh_streams.h"

#include "beta.h"
#include "random.h"

void restart_streams()
{
    seedbank::restart_random_module();
    seedbank::restart_beta_stream();
}
