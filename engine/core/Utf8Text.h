// UTF-8 checks for text from outside (file contents, a server's list) that
// goes where only UTF-8 may go (JSON, Matroska and MP4 tags).
#pragma once

#include <cstddef>
#include <string>

namespace vexlin {

// The length of the UTF-8 sequence at `at` (1 to 4), 0 when the bytes there
// are none: overlong forms, surrogates and values past U+10FFFF included.
size_t Utf8SequenceLength(const std::string& text, size_t at);

// The text as valid UTF-8 of at most `maxBytes` bytes, cut before a
// character, never inside one: a byte that starts no UTF-8 sequence is read
// as Latin-1 (the older lists' encoding), the character of the same value.
std::string ValidUtf8(const std::string& text, size_t maxBytes = std::string::npos);

} // namespace vexlin
