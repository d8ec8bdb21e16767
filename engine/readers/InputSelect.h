// How every front end picks the reader and the demultiplexer for an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/readers/FileReader.h"

namespace vexlin {

enum class InputKind { TyStream, ProgramStream };

// True when the last three characters of the path are "TMF" in any case.
bool IsTmfPath(const char* path);

// A TarFileReader for .tmf paths, a FileReader otherwise (not yet open).
std::unique_ptr<FileReader> MakeInputReader(const char* path);

// The kind of an input from its first block (up to one chunk): a program
// stream when it starts with a pack header, a TyStream when its first chunk
// holds a sound record table; when the start names neither, a program stream
// when genuine pack headers follow further in (with a message saying so),
// else a TyStream, whose analysis looks for good chunks further on.
InputKind TellInputKind(const uint8_t* block, size_t length);

enum class OpenInputResult { Ok, CannotOpen, TooShort };

// Opens the input, reads its first bytes (four for a program stream, else
// the first chunk) to tell its kind and seeks back to 0. Prints "errno = %d\n" and "Cannot open the input file: %s\n" when
// it cannot be opened, "ERROR: Not enough data in the file to detect
// type...\n" when fewer than four bytes arrive.
OpenInputResult OpenInput(const char* path, std::unique_ptr<FileReader>& reader, InputKind& kind);

} // namespace vexlin
