// Input selection: the reader by the file name, the kind by the first bytes.
#include "engine/readers/InputSelect.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/readers/TarFileReader.h"
#include "engine/ty/TyFormat.h"

namespace vexlin {

// Picks a reader by the end of the path, then tells the kind of input from its first four bytes
// and puts the reader back at the start. No dot is required, so a file named "xtmf" also gets the
// tar reader.
bool IsTmfPath(const char* path)
{
    size_t length = std::strlen(path);
    if (length < 3)
        return false;
    const char* tail = path + length - 3;
    return std::toupper(static_cast<unsigned char>(tail[0])) == 'T' &&
           std::toupper(static_cast<unsigned char>(tail[1])) == 'M' &&
           std::toupper(static_cast<unsigned char>(tail[2])) == 'F';
}

std::unique_ptr<FileReader> MakeInputReader(const char* path)
{
    if (IsTmfPath(path))
        return std::make_unique<TarFileReader>();
    return std::make_unique<FileReader>();
}

namespace {

// Reads until `length` bytes have arrived or the input ends.
int ReadUpTo(FileReader& reader, uint8_t* buffer, int length)
{
    int count = 0;
    while (count < length) {
        int got = reader.read(buffer + count, length - count);
        if (got <= 0)
            break;
        count += got;
    }
    return count;
}

// The first of at least two genuine pack headers in the block, or -1.
int64_t FirstOfTwoPacks(const uint8_t* block, size_t length)
{
    int64_t first = -1;
    for (int64_t at = FindStartCode(block, length, 0, 0xBA); at >= 0;
         at = FindStartCode(block, length, static_cast<size_t>(at) + 4, 0xBA)) {
        if (!IsRealPack(block, static_cast<size_t>(at), length))
            continue;
        if (first >= 0)
            return first;
        first = at;
    }
    return -1;
}

} // namespace

InputKind TellInputKind(const uint8_t* block, size_t length)
{
    if (IsStartCodeAt(block, length, 0, 0xBA))
        return InputKind::ProgramStream;
    // A first chunk that holds a sound record table (or marks the start of
    // the chunks) is a TyStream's.
    if (length >= kChunkSize && (IsChunksStart(block) || SoundRecordCount(block) > 0))
        return InputKind::TyStream;
    // Damage at the very start: program stream packs further in are told
    // by their headers, which a TyStream's elementary streams never hold.
    int64_t pack = FirstOfTwoPacks(block, length);
    if (pack >= 0) {
        Msg("The input does not start with a pack header; program stream packs follow from byte %lld: reading it as "
            "a program stream.\n",
            static_cast<long long>(pack));
        return InputKind::ProgramStream;
    }
    // Otherwise the TyStream analysis looks for good chunk tables further in
    // and gives up when there are none.
    return InputKind::TyStream;
}

OpenInputResult OpenInput(const char* path, std::unique_ptr<FileReader>& reader, InputKind& kind)
{
    reader = MakeInputReader(path);
    if (reader->open(path, "rb") != 1) {
        int error = errno;
        Msg("errno = %d\n", error);
        Msg("Cannot open the input file: %s\n", path);
        return OpenInputResult::CannotOpen;
    }
    std::vector<uint8_t> first(kChunkSize);
    int count = ReadUpTo(*reader, first.data(), 4);
    if (count < 4) {
        Msg("ERROR: Not enough data in the file to detect type...\n");
        reader->close();
        return OpenInputResult::TooShort;
    }
    // A program stream names itself in its first four bytes; anything else
    // is told from the first chunk.
    if (!IsStartCodeAt(first.data(), 4, 0, 0xBA))
        count += ReadUpTo(*reader, first.data() + count, kChunkSize - count);
    // A pipe cannot seek back: the bytes go back to the reader instead.
    if (reader->seek(0) >= 0) {
        // The bytes read count as before: the four that tell the kind.
        reader->bytesRead -= static_cast<uint64_t>(count - 4);
    } else if (!reader->pushBack(first.data(), count)) {
        Msg("ERROR: Could not go back to the start of the input: %s\n", path);
        reader->close();
        return OpenInputResult::CannotOpen;
    }
    kind = TellInputKind(first.data(), static_cast<size_t>(count));
    return OpenInputResult::Ok;
}

} // namespace vexlin
