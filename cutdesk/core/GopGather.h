// Collecting the whole GOP of a key frame from the source recording the key
// file names (a TyStream, a .tmf holding one, or an MPEG program stream):
// every coded picture from the key I picture's GOP on, in decode order, cut
// to what the decoder needs to show that GOP in display order.
#pragma once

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
    SourceMissing,  // the source cannot be opened (its own message was given)
    NotEnoughData,  // the recording ended (or was damaged) before the GOP was whole
    Unsupported,    // a source kind that cannot be gathered from
};

// The message boxes' texts of a failed gathering (caption "Cutdesk").
std::string GatherMessage(GatherResult result, const KeyFile& keys);

// Gathers the GOP of key record `n` into `list` (emptied first). `tivoType`
// is the source's TiVo type, -1 until detected (it is set on the first use
// and kept by the caller for the next gatherings).
GatherResult gatherGop(KeyFile& keys, int n, int* tivoType, GopList* list);

// The key I picture, the P and B pictures of its GOP, the next I picture and
// the B pictures shown just before it.
void trimGopList(GopList* list);

} // namespace vexlin::cutdesk
