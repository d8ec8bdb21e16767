// Reading a descriptor until the request is met, across short reads.
#include "engine/readers/DescriptorReader.h"

#include <unistd.h>

#include "engine/readers/MoveAll.h"

namespace vexlin {

// Gathers a request from short pieces through MoveAll; a negative descriptor leaves openFlag at 0,
// so read and write then return -2.
DescriptorReader::DescriptorReader(int descriptor) : descriptor_(descriptor) { openFlag = descriptor >= 0 ? 1 : 0; }

int DescriptorReader::read(uint8_t* buffer, int length)
{
    if (!openFlag)
        return -2;
    int have = MoveAll(0, length, [&](int done) {
        return ::read(descriptor_, buffer + done, static_cast<size_t>(length - done));
    });
    // MoveAll gives -1 only when nothing arrived; a later failure shows as a short count.
    if (have < 0)
        return -1;
    bytesRead += static_cast<uint64_t>(have);
    return have;
}

int DescriptorReader::write(const uint8_t*, int) { return openFlag ? -1 : -2; }

} // namespace vexlin
