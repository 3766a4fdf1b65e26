/*
 * Names the calling thread through pthread_setname_np, discarding its error code.
 */
#include "thread_name.h"

#include <pthread.h>

namespace seedbank {

void name_this_thread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

}  // namespace seedbank
