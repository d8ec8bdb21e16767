// A connection (or any readable descriptor it does not own) as a reader, so
// that a live download runs through the same analysis and pump as a file.
#pragma once

#include "engine/readers/BaseReader.h"

namespace vexlin {

class DescriptorReader : public BaseReader {
public:
    explicit DescriptorReader(int descriptor);

    // Reads until `length` bytes have arrived or the peer ends the stream;
    // -1 when reading fails before any byte arrived.
    [[nodiscard]] int read(uint8_t* buffer, int length) override;
    // A connection is only read from.
    [[nodiscard]] int write(const uint8_t* buffer, int length) override;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

} // namespace vexlin
