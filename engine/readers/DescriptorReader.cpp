// Reading a descriptor until the request is met, across short reads.
#include "engine/readers/DescriptorReader.h"

#include <cerrno>
#include <unistd.h>

namespace vexlin {

DescriptorReader::DescriptorReader(int descriptor) : descriptor_(descriptor) { openFlag = descriptor >= 0 ? 1 : 0; }

int DescriptorReader::read(uint8_t* buffer, int length)
{
    if (!openFlag)
        return -2;
    int have = 0;
    while (have < length) {
        ssize_t count = ::read(descriptor_, buffer + have, static_cast<size_t>(length - have));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            if (have == 0)
                return -1;
            break;
        }
        if (count == 0)
            break;
        have += static_cast<int>(count);
    }
    bytesRead += static_cast<uint64_t>(have);
    return have;
}

int DescriptorReader::write(const uint8_t*, int) { return openFlag ? -1 : -2; }

} // namespace vexlin
