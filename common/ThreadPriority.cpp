#include "common/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace thread_priority {

bool lowerCurrent(int steps) {
    // On Linux PRIO_PROCESS with a thread id sets that thread alone (the POSIX per-process meaning does not
    // hold there), which is what is wanted: the other threads keep theirs.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, thread, current + steps) == 0;
}

}  // namespace thread_priority
