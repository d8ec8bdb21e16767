// The read and write loop of the descriptor readers: a pipe or a socket
// moves a request in pieces, and a signal may interrupt a step.
#pragma once

#include <cerrno>
#include <sys/types.h>

namespace vexlin {

// Repeats one read(2) or write(2) step, given the bytes moved so far, until
// `length` bytes have moved or the descriptor ends. A failure before any byte
// has moved is -1; after some have, the count so far.
template <typename Step>
inline int MoveAll(int total, int length, Step step)
{
    while (total < length) {
        ssize_t count = step(total);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (total == 0)
                return -1;
            break;
        }
        if (count == 0)
            break;
        total += static_cast<int>(count);
    }
    return total;
}

} // namespace vexlin
