// Input selection: the reader by the file name, the kind by the first bytes.
#include "engine/readers/InputSelect.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/mpeg/StartCode.h"
#include "engine/readers/TarFileReader.h"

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

OpenInputResult OpenInput(const char* path, std::unique_ptr<FileReader>& reader, InputKind& kind)
{
    // The caller's reader is replaced before anything can fail; on an error it holds a reader that
    // is not open, and kind is left unchanged.
    reader = MakeInputReader(path);
    if (reader->open(path, "rb") != 1) {
        // Saved first, because printing may change errno.
        int error = errno;
        Msg("errno = %d\n", error);
        Msg("Cannot open the input file: %s\n", path);
        return OpenInputResult::CannotOpen;
    }
    uint8_t first[4] = {};
    int count = 0;
    while (count < 4) {
        int got = reader->read(first + count, 4 - count);
        if (got <= 0)
            break;
        count += got;
    }
    if (count < 4) {
        Msg("ERROR: Not enough data in the file to detect type...\n");
        reader->close();
        return OpenInputResult::TooShort;
    }
    // A pipe cannot seek back: the four bytes go back to the reader instead.
    if (reader->seek(0) < 0 && !reader->pushBack(first, 4)) {
        Msg("ERROR: Could not go back to the start of the input: %s\n", path);
        reader->close();
        return OpenInputResult::CannotOpen;
    }
    // The bytes 00 00 01 BA, an MPEG pack header, mean a program stream; anything else is taken as
    // a TyStream without a further check.
    kind = IsStartCodeAt(first, sizeof first, 0, 0xBA) ? InputKind::ProgramStream : InputKind::TyStream;
    return OpenInputResult::Ok;
}

} // namespace vexlin
