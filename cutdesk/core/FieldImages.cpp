// Field images of a GOP, made from the reordered output of its decoding.
#include "cutdesk/core/FieldImages.h"

#include "engine/mpeg/StartCode.h"

namespace vexlin::cutdesk {
namespace {

// Where an entry's decoding begins, or -1 without a picture header.
int64_t EntryOffset(const GopPicture& picture, EntryStart start)
{
    const uint8_t* data = picture.data.data();
    const size_t length = picture.data.size();
    int64_t found = FindStartCode(data, length, 0, 0x00);
    if (start == EntryStart::FirstPicture)
        return found;
    // Each search resumes 4 bytes on, past the start code just found, or it would find the same
    // one again. With picture headers at 0 and 5000, FirstPicture gives 0 and any other start
    // gives 5000; with none, the loop is skipped and -1 comes back.
    for (int64_t at = found; at >= 0; at = FindStartCode(data, length, static_cast<size_t>(at) + 4, 0x00))
        found = at;
    return found;
}

} // namespace

std::vector<int> FieldImageList::fieldsPerFrame() const
{
    std::vector<int> counts;
    const DecodedFrame* previous = nullptr;
    for (const FieldImage& field : fields) {
        // Fields belong together when neighbours share one frame pointer. The empty test opens the
        // first count even for a null pointer, so back() is valid.
        if (counts.empty() || field.frame.get() != previous)
            counts.push_back(0);
        ++counts.back();
        previous = field.frame.get();
    }
    return counts;
}

int FieldImageList::frameOf(int position) const
{
    int frame = -1;
    const DecodedFrame* previous = nullptr;
    // With frames of 3 and 2 fields, position 3 gives frame 1. A position past the end gives the
    // last frame, a negative one or an empty list -1.
    for (int i = 0; i <= position && i < static_cast<int>(fields.size()); ++i) {
        if (fields[i].frame.get() != previous)
            ++frame;
        previous = fields[i].frame.get();
    }
    return frame;
}

bool FieldImageList::firstFieldOfFrame(int position) const
{
    if (position < 0 || position >= static_cast<int>(fields.size()))
        return false;
    return position == 0 || fields[position].frame != fields[position - 1].frame;
}

void buildFieldImages(const DecodedFrame& frame, Converter& converter, FieldImageList* list, const FieldShown& show)
{
    // One copy serves all the images of this frame; the list tells frames apart by this pointer,
    // so a copy per field would split them.
    auto planes = std::make_shared<const DecodedFrame>(frame);
    const bool first = frame.firstFieldTop;
    const int count = frame.repeatFirstField ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        FieldImage field;
        field.frame = planes;
        // The third field repeats the first one's parity: top, bottom, top when the top field
        // comes first.
        field.top = i == 1 ? !first : first;
        converter.showField(*planes, field.top, field.image);
        list->fields.push_back(std::move(field));
        if (show)
            show(list->fields.back());
    }
}

GopDecoding::GopDecoding(PictureDecoder& decoder, Converter& converter, const GopList& gop, EntryStart start,
                         FieldImageList* list)
    : decoder_(decoder), converter_(converter), gop_(gop), start_(start), list_(list)
{
    list_->fields.clear();
    decoder_.beginRun();
}

bool GopDecoding::next(const FieldShown& show, bool* decoding)
{
    if (decoding)
        *decoding = false;
    if (ended_)
        return false;
    auto output = [&](const DecodedFrame& frame) { buildFieldImages(frame, converter_, list_, show); };
    if (entry_ >= static_cast<int>(gop_.size())) {
        // Frames the decoder still holds back for reordering come out here, so this call can add
        // fields although it returns false.
        decoder_.endRun(output);
        ended_ = true;
        return false;
    }
    const GopPicture& picture = gop_[static_cast<size_t>(entry_++)];
    const int64_t at = EntryOffset(picture, start_);
    if (at >= 0) {
        if (decoding)
            *decoding = true;
        decoder_.decodeReordered(picture.data.data() + at, picture.data.size() - static_cast<size_t>(at), output);
    }
    // True means an entry was consumed, not that fields were added: it may have no picture header.
    return true;
}

int decodeGop(PictureDecoder& decoder, Converter& converter, const GopList& gop, EntryStart start,
              FieldImageList* list, const std::function<void(int entry)>& entryDecoded, const FieldShown& show)
{
    GopDecoding decoding(decoder, converter, gop, start, list);
    for (;;) {
        const int entry = decoding.entry();
        // Asked before next() moves on to the following entry; the bound matters in the last
        // round, which only ends the run.
        if (entry < static_cast<int>(gop.size()) && entryDecoded &&
            EntryOffset(gop[static_cast<size_t>(entry)], start) >= 0)
            entryDecoded(entry);
        if (!decoding.next(show))
            break;
    }
    return static_cast<int>(list->fields.size());
}

} // namespace vexlin::cutdesk
