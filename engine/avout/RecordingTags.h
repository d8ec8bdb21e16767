// What is known of a recording, for the metadata of the Matroska and MP4
// outputs: read from the NAME.txt beside NAME.ty (lines "Tag: value", as
// the recording server's list gives the tags), and written as the keys each
// container's players read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/avout/MediaContainer.h"
#include "engine/writers/OutputChoice.h"

namespace vexlin {

// "M/D/YY" (the list's Year tag, also "MM/DD/YY" and four-digit years) as
// "YYYY-MM-DD"; "" when it is no date. Two-digit years from 70 on are 19xx.
std::string DateFromListYear(const std::string& year);

// The sidecar of a recording: "show.ty" gives "show.txt" (a name without
// an extension gets ".txt" added). "" for standard input.
std::string SidecarPath(const std::string& recordingPath);

// The tags Title, EpisodeTitle, Description, Station and Year of the
// sidecar; an empty RecordingInfo when there is none. Reads at most 100
// lines, each value cut to 1000 bytes (at a character; bytes that are no
// UTF-8 read as Latin-1).
RecordingInfo ReadRecordingSidecar(const std::string& recordingPath);

// The container's metadata for the recording (libavformat's keys).
std::vector<std::pair<std::string, std::string>> MetadataFor(const RecordingInfo& recording, ContainerFormat format);

} // namespace vexlin
