// The field images of one GOP: every output frame of the GOP's decoding
// turned into its fields (two, three when the frame repeats its first
// field), line-doubled, in display order. The GOP preview replays them and
// the frame editor steps through them; a cut file names its frame-accurate
// ends by their index.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cutdesk/core/GopGather.h"
#include "cutdesk/core/Picture.h"

namespace vexlin::cutdesk {

// One field of a decoded frame. The fields of a frame share its planes.
struct FieldImage {
    std::shared_ptr<const DecodedFrame> frame;
    RgbImage image; // the field, line-doubled over the whole picture
    bool top = false;
};

struct FieldImageList {
    std::vector<FieldImage> fields;
    int keyIndex = -1; // the key frame whose GOP the list holds; -1: none

    void clear()
    {
        fields.clear();
        keyIndex = -1;
    }
    int lastPosition() const { return static_cast<int>(fields.size()) - 1; }
    // The field count of each frame, in display order.
    std::vector<int> fieldsPerFrame() const;
    // The frame (display order) field `position` belongs to, and whether it
    // is that frame's first field.
    int frameOf(int position) const;
    bool firstFieldOfFrame(int position) const;
};

using FieldShown = std::function<void(const FieldImage&)>;

// Appends the field images of one output frame: its first field, the other
// field, and the first again when repeat_first_field is set; each is handed
// to `show` (when given) as it is appended.
void buildFieldImages(const DecodedFrame& frame, Converter& converter, FieldImageList* list,
                      const FieldShown& show = {});

// Where the decoding of a GOP list entry starts: its first picture start
// code (the GOP preview) or its last (the frame editor).
enum class EntryStart { FirstPicture, LastPicture };

// Decodes a trimmed GOP list in display order into `list` (emptied first;
// its key index is left to the caller). `entryDecoded(i)` is told before
// each entry that holds a picture header is decoded: the status line's
// " Decoding: %d -> %d"; `show` hears each field image as it is made.
// Returns the number of field images.
int decodeGop(PictureDecoder& decoder, Converter& converter, const GopList& gop, EntryStart start,
              FieldImageList* list, const std::function<void(int entry)>& entryDecoded = {},
              const FieldShown& show = {});

// The incremental form the GOP preview uses between its timer ticks: one
// entry at a time, then the end of the run.
class GopDecoding {
public:
    GopDecoding(PictureDecoder& decoder, Converter& converter, const GopList& gop, EntryStart start,
                FieldImageList* list);
    // Decodes the next entry (false when none is left: the run is ended
    // then, and the last frames are out). `decoding` is set to whether the
    // entry held a picture header.
    bool next(const FieldShown& show = {}, bool* decoding = nullptr);
    int entry() const { return entry_; } // the entry next() handles next

private:
    PictureDecoder& decoder_;
    Converter& converter_;
    const GopList& gop_;
    EntryStart start_;
    FieldImageList* list_;
    int entry_ = 0;
    bool ended_ = false;
};

} // namespace vexlin::cutdesk
