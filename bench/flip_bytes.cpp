// Damages a copy of a file the way a failing disk or a noisy transfer does:
// each byte is replaced, with the given probability, by another value. The
// same seed gives the same damage. Used by bench/damage_campaign.sh.
// Usage: flip_bytes IN OUT RATE SEED
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: flip_bytes IN OUT RATE SEED\n");
        return 2;
    }
    double rate = std::atof(argv[3]);
    if (!(rate > 0 && rate < 1)) {
        std::fprintf(stderr, "flip_bytes: the rate must lie between 0 and 1\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(in);

    // The gaps between damaged bytes are geometric: one draw per damaged
    // byte, not one per byte.
    std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
    std::geometric_distribution<uint64_t> gap(rate);
    std::uniform_int_distribution<int> change(1, 255);
    uint64_t flipped = 0;
    for (uint64_t at = gap(random); at < bytes.size(); at += 1 + gap(random)) {
        bytes[at] ^= static_cast<uint8_t>(change(random));
        ++flipped;
    }

    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%llu of %zu bytes changed\n", static_cast<unsigned long long>(flipped), bytes.size());
    return 0;
}
