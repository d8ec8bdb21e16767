// Fuzz target: bytes as a key file for Cutdesk: the version check, the
// index scan, and fetching and finding key records over what it indexed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cutdesk/core/KeyFile.h"

using namespace vexlin::cutdesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("key", 0);
    if (fd < 0)
        return 0;
    if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size)) {
        KeyFile file;
        if (file.open("/proc/self/fd/" + std::to_string(fd)) == KeyFileError::None) {
            const int last = file.buildKeySamples([](int) {});
            std::vector<uint8_t> block;
            KeyRecordHeader header;
            for (int n : {0, 1, 49, 50, last, last + 1}) {
                if (file.fetchKeyRecord(n, &header, &block))
                    (void)file.ptsToKeyIndex(header.pts);
            }
            (void)file.ptsToKeyIndex(1);
            (void)file.ptsToKeyIndex(0xFFFFFFFFu);
        }
    }
    close(fd);
    return 0;
}
