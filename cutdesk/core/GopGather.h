// Collecting the whole GOP of a key frame from the source recording the key
// file names (a TyStream, a .tmf holding one, or an MPEG program stream):
// every coded picture from the key I picture's GOP on, in decode order, cut
// to what the decoder needs to show that GOP in display order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cutdesk/core/KeyFile.h"

namespace vexlin::cutdesk {

// One coded picture, in decode order.
struct GopPicture {
    std::vector<uint8_t> data; // from its first start code on
    uint32_t pts = 0;
    int type = 0;              // picture_coding_type of its first picture header: 1 I, 2 P, 3 B
};
using GopList = std::vector<GopPicture>;

enum class GatherResult {
    Ok,
    SourceMissing,  // the source cannot be opened (GatherMessages gives its own message first)
    NotEnoughData,  // the recording ended (or was damaged) before the GOP was whole
    Unsupported,    // a source kind that cannot be gathered from
};

// The message boxes' texts of a failed gathering (caption "Cutdesk").
// SourceMissing gives the open failure's own text (it names the source path
// and whether a TyStream or a program stream was looked for), NotEnoughData
// "We could not read enough data from the file for a frame accurate
// process...", Unsupported the refusal of a .tmf source that older versions
// gave (gatherGop no longer returns it: .tmf sources are gathered from).
std::string GatherMessage(GatherResult result, const KeyFile& keys);
// Every box the caller shows for a result, in order: the open failure's own
// text first, then the not-enough-data text; none for Ok.
std::vector<std::string> GatherMessages(GatherResult result, const KeyFile& keys);

// What one gathering read, for callers that watch its cost.
struct GatherTrace {
    std::vector<int64_t> chunks; // positions of the chunks (blocks) read, in order
};

// Gathers the GOP of key record `n` into `list` (emptied first). `tivoType`
// is the source's TiVo type, -1 until detected (it is set on the first use
// and kept by the caller for the next gatherings).
//
// The source is read through the engine's readers: a path ending in TMF
// through the tar reader, whose logical positions are those the key file
// records. A key file that names no source kind is read as the front ends
// read an input: by its name and its first bytes.
GatherResult gatherGop(KeyFile& keys, int n, int* tivoType, GopList* list);
GatherResult gatherGop(KeyFile& keys, int n, int* tivoType, GopList* list, GatherTrace* trace);

// The key I picture, the P and B pictures of its GOP, the next I picture and
// the B pictures shown just before it.
void trimGopList(GopList* list);

// The TiVo type of the source the key file names, when *tivoType is still -1:
// 2 when the HD test passes one of the chunks 1 to 9 (bad chunks left out),
// else the type the first of them that the chunk classification decides
// gives; -1 when none decides or the source cannot be read.
void detectTivoType(const KeyFile& keys, int* tivoType);

// The hand-on step of the TyStream gathering (flushPicture). A completed
// picture is split when it holds exactly two picture start codes (the second
// part 12012 ticks later); the newest picture is held back until the next
// shows whether bytes before its first start code belong to it: up to three
// are moved back onto it quietly, more with the video-skip warning.
class PictureHandOn {
public:
    explicit PictureHandOn(GopList* list) : list_(list) {}
    // Hands on the picture `bytes` with its PTS.
    void flushPicture(const uint8_t* bytes, size_t length, uint32_t pts);
    // Forgets the held-back picture (a new gathering).
    void reset() { holding_ = false; held_ = GopPicture(); }
    bool holding() const { return holding_; }
    const GopPicture& held() const { return held_; }

private:
    void handOn(GopPicture entry);

    GopList* list_;
    GopPicture held_;
    bool holding_ = false;
};

} // namespace vexlin::cutdesk
