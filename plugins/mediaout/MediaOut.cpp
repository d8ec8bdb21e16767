// MediaOut.so: the libavformat side of the Matroska and MP4 outputs
// (engine/avout/MediaContainer.h), loaded from the program directory.
#include "engine/avout/MediaContainer.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace vexlin {

namespace {

// Muxes MPEG-2 video and one optional MP2 or AC-3 audio track into Matroska or MP4 through
// libavformat, with the finished bytes going to the caller's sink. The calls have an order:
// begin() creates the streams and writes the header, writeVideo() and writeAudio() both go through
// writePacket(), and end() adds the chapters and writes the trailer. Times come in as 1/90000 s
// ticks and are converted to the time base of the stream they go to. libavformat reaches the sink
// through the two callbacks in Context, which also owns the libavformat objects.
constexpr int kIoBufferSize = 256 * 1024;
constexpr AVRational kTicks = {1, 90000};
constexpr AVRational kMilliseconds = {1, 1000};

} // namespace

// One object makes one file: begun_ and ended_ are never set back, so no frame is accepted after
// end().
class LibavContainer final : public MediaContainer {
public:
    LibavContainer(ContainerFormat format, ContainerSink* sink);
    ~LibavContainer() override;

    bool begin(const VideoParameters& video, const AudioParameters* audio,
               const std::vector<std::pair<std::string, std::string>>& metadata) override;
    bool writeVideo(const uint8_t* bytes, size_t length, int64_t pts, int64_t dts, int64_t duration,
                    bool key) override;
    bool writeAudio(const uint8_t* bytes, size_t length, int64_t pts, int64_t duration) override;
    bool end(const std::vector<MediaChapter>& chapters) override;
    bool begun() const override { return begun_; }
    const std::string& error() const override { return error_; }

private:
    struct Context;
    bool fail(const char* what, int code);
    bool writePacket(int stream, const uint8_t* bytes, size_t length, int64_t pts, int64_t dts, int64_t duration,
                     bool key);

    ContainerFormat format_;
    std::unique_ptr<Context> context_;
    bool begun_ = false;
    // Set at the start of end(), so that even an end() that fails shuts out further frames.
    bool ended_ = false;
    std::string error_;
};

struct LibavContainer::Context {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;
    // Stream indexes stay -1 until the stream exists; writePacket() refuses a negative one, which
    // is how audio is turned away when begin() got none.
    int videoStream = -1;
    int audioStream = -1;
    int64_t position = 0; // where the next byte goes
    int64_t size = 0;     // the end of the file so far
    // Not owned: the destructor leaves it alone, so it must stay valid for as long as libavformat
    // may write.
    ContainerSink* sink = nullptr;

    // Also cleans up after a begin() that stopped half way, so each member may still be null here.
    ~Context()
    {
        av_packet_free(&packet);
        if (format)
            avformat_free_context(format); // its chapters and metadata with it
        // With custom I/O the format context does not free its AVIOContext. The buffer is taken
        // from io and not from the pointer begin() allocated, because libavformat may have
        // replaced it.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Called by libavformat when its buffer goes out. The end of the file moves only when a write
    // passes it: after 100 bytes, a seek to 0 and a write of 8, position is 8 and size is still
    // 100.
    static int Write(void* opaque, uint8_t* bytes, int length)
    {
        auto* self = static_cast<Context*>(opaque);
        if (length < 0 || !self->sink->write(bytes, static_cast<size_t>(length)))
            return AVERROR(EIO);
        self->position += length;
        self->size = std::max(self->size, self->position);
        return length;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<Context*>(opaque);
        // A question about the size, not a move: the position stays as it is.
        if (whence & AVSEEK_SIZE)
            return self->size;
        int64_t target = offset;
        // AVSEEK_FORCE is only a hint added to the origin, so it is masked out before the
        // comparison.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: target = self->position + offset; break;
        case SEEK_END: target = self->size + offset; break;
        default: return AVERROR(EINVAL);
        }
        // The sink must land exactly on the target. Position changes only after that, so a failed
        // seek leaves the old value.
        if (target < 0 || self->sink->seek(target) != target)
            return AVERROR(EIO);
        self->position = target;
        return target;
    }
};

LibavContainer::LibavContainer(ContainerFormat format, ContainerSink* sink)
    : format_(format), context_(std::make_unique<Context>())
{
    context_->sink = sink;
}

LibavContainer::~LibavContainer() = default;

// Keeps the message for error() and returns false, so that callers can write "return fail(...)".
bool LibavContainer::fail(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    error_ = std::string(what) + ": " + text;
    return false;
}

namespace {

AVFieldOrder FieldOrderOf(FieldOrder order)
{
    switch (order) {
    case FieldOrder::kProgressive: return AV_FIELD_PROGRESSIVE;
    case FieldOrder::kTopFirst: return AV_FIELD_TT;
    case FieldOrder::kBottomFirst: return AV_FIELD_BB;
    default: return AV_FIELD_UNKNOWN;
    }
}

bool AddVideoStream(AVFormatContext* format, const VideoParameters& video)
{
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream)
        return false;
    stream->time_base = kTicks;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MPEG2VIDEO;
    par->width = video.width;
    par->height = video.height;
    par->format = AV_PIX_FMT_YUV420P;
    par->field_order = FieldOrderOf(video.fieldOrder);
    // An unknown aspect ratio is left unset. A known one goes to both places, since libavformat
    // can reject a stream whose two ratios disagree.
    if (video.pixelAspectNum > 0 && video.pixelAspectDen > 0) {
        par->sample_aspect_ratio = AVRational{video.pixelAspectNum, video.pixelAspectDen};
        stream->sample_aspect_ratio = par->sample_aspect_ratio;
    }
    if (video.frameRateNum > 0) {
        stream->avg_frame_rate = AVRational{video.frameRateNum, video.frameRateDen};
        stream->r_frame_rate = stream->avg_frame_rate;
    }
    if (!video.sequenceHeader.empty()) {
        const size_t size = video.sequenceHeader.size();
        // libavcodec readers may look past the end of extradata, so zeroed padding follows it;
        // extradata_size leaves the padding out. The codec parameters own the block and free it
        // with the stream.
        par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata)
            return false;
        std::memcpy(par->extradata, video.sequenceHeader.data(), size);
        par->extradata_size = static_cast<int>(size);
    }
    return true;
}

bool AddAudioStream(AVFormatContext* format, const AudioParameters& audio)
{
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream)
        return false;
    stream->time_base = kTicks;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = audio.coding == kAc3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2;
    par->sample_rate = audio.sampleRate;
    av_channel_layout_default(&par->ch_layout, audio.channels);
    par->bit_rate = audio.bitRate;
    // Samples per coded frame: at 48000 Hz an AC-3 frame lasts 1536 / 48000 = 32 ms and a Layer II
    // frame 1152 / 48000 = 24 ms.
    par->frame_size = audio.coding == kAc3 ? 1536 : 1152;
    return true;
}

// Leaves a null array and a zero count, so avformat_free_context() finds nothing to free a second
// time.
void FreeChapters(AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        av_dict_free(&format->chapters[i]->metadata);
        av_freep(&format->chapters[i]);
    }
    av_freep(&format->chapters);
    format->nb_chapters = 0;
}

// Replaces the whole chapter list. On failure the entries made so far stay in the format context,
// which frees them later.
bool SetChapters(AVFormatContext* format, const std::vector<MediaChapter>& chapters)
{
    FreeChapters(format);
    if (chapters.empty())
        return true;
    format->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (!format->chapters)
        return false;
    for (const MediaChapter& chapter : chapters) {
        auto* entry = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!entry)
            return false;
        // Entered in the list before it is filled in, so the format context already owns it if the
        // title fails. The count goes up first, which makes the ids start at 1.
        format->chapters[format->nb_chapters++] = entry;
        entry->id = format->nb_chapters;
        // Whole milliseconds: what both containers keep exactly.
        entry->time_base = kMilliseconds;
        entry->start = av_rescale_q(chapter.start, kTicks, kMilliseconds);
        // A chapter never ends before it starts. For example, 90000 to 93003 ticks becomes 1000 to
        // 1033 ms, and an end of 0 would be raised to 1000.
        entry->end = std::max(entry->start, av_rescale_q(chapter.end, kTicks, kMilliseconds));
        if (av_dict_set(&entry->metadata, "title", chapter.title.c_str(), 0) < 0)
            return false;
    }
    return true;
}

} // namespace

// Builds everything in the Context and sets begun_ only once the header is out. After a failure
// the frame calls and end() return false, and the destructor frees what was built.
bool LibavContainer::begin(const VideoParameters& video, const AudioParameters* audio,
                           const std::vector<std::pair<std::string, std::string>>& metadata)
{
    Context& c = *context_;
    const char* name = format_ == ContainerFormat::kMatroska ? "matroska" : "mp4";
    int code = avformat_alloc_output_context2(&c.format, nullptr, name, nullptr);
    // A success code without a context still needs an error to report, hence the substitute.
    if (code < 0 || !c.format)
        return fail("libavformat has no muxer for it", code < 0 ? code : AVERROR_MUXER_NOT_FOUND);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    c.io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &c, nullptr, &Context::Write, &Context::Seek)
                  : nullptr;
    c.packet = av_packet_alloc();
    if (!c.io || !c.packet) {
        // Without an AVIOContext nothing owns the buffer yet. If the buffer itself was the
        // failure, av_free() accepts the null.
        if (!c.io)
            av_free(buffer);
        return fail("out of memory", AVERROR(ENOMEM));
    }
    // The muxers go back to fill in sizes and positions they learn only later, so the sink has to
    // support seeking.
    c.io->seekable = AVIO_SEEKABLE_NORMAL;
    c.format->pb = c.io;
    // No run-dependent identifiers or versions: the same input gives the
    // same file.
    c.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // Whole buffers go out, not every packet on its own (the MP4 muxer
    // would otherwise flush after each frame).
    c.format->flush_packets = 0;

    // Streams are numbered in the order they are added: video must come first for the indexes 0
    // and 1 to be right.
    if (!AddVideoStream(c.format, video))
        return fail("the video stream", AVERROR(ENOMEM));
    c.videoStream = 0;
    if (audio) {
        if (!AddAudioStream(c.format, *audio))
            return fail("the audio stream", AVERROR(ENOMEM));
        c.audioStream = 1;
    }
    for (const auto& [key, value] : metadata)
        if (!value.empty() && av_dict_set(&c.format->metadata, key.c_str(), value.c_str(), 0) < 0)
            return fail("the metadata", AVERROR(ENOMEM));
    // No chapters yet: they are known at the end, and go into the index
    // then (Matroska's Chapters, MP4's chapter list box "chpl" in the
    // movie's user data). The MP4 muxer's other form, a text track, is made
    // from the chapters known at the header, so it is not used.
    // Matroska's optional CRC-32 of every element would cost more than all
    // the rest of the run.
    AVDictionary* options = nullptr;
    if (format_ == ContainerFormat::kMatroska)
        av_dict_set(&options, "write_crc32", "0", 0);
    code = avformat_write_header(c.format, &options);
    // avformat_write_header() leaves the options it did not use in the dictionary, so it is freed
    // on success and failure alike.
    av_dict_free(&options);
    if (code < 0)
        return fail("the file header", code);
    begun_ = true;
    return true;
}

// Shared by both kinds of frame. A call outside begin() and end(), or for a stream that does not
// exist, returns false and leaves error() as it was.
bool LibavContainer::writePacket(int stream, const uint8_t* bytes, size_t length, int64_t pts, int64_t dts,
                                 int64_t duration, bool key)
{
    Context& c = *context_;
    if (!begun_ || ended_ || stream < 0)
        return false;
    // Read back from the stream because writing the header may replace the time base asked for.
    // Matroska works in milliseconds, so 3600 ticks become 40.
    const AVRational timeBase = c.format->streams[stream]->time_base;
    AVPacket* packet = c.packet;
    // Not reference counted: libavformat copies the bytes it keeps.
    packet->data = const_cast<uint8_t*>(bytes);
    packet->size = static_cast<int>(length);
    packet->stream_index = stream;
    packet->pts = av_rescale_q(pts, kTicks, timeBase);
    packet->dts = av_rescale_q(dts, kTicks, timeBase);
    packet->duration = av_rescale_q(duration, kTicks, timeBase);
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    const int code = av_interleaved_write_frame(c.format, packet);
    // The one packet serves every frame, so its fields are reset before the next.
    av_packet_unref(packet);
    if (code < 0)
        return fail("a frame", code);
    return true;
}

bool LibavContainer::writeVideo(const uint8_t* bytes, size_t length, int64_t pts, int64_t dts, int64_t duration,
                                bool key)
{
    return writePacket(context_->videoStream, bytes, length, pts, dts, duration, key);
}

bool LibavContainer::writeAudio(const uint8_t* bytes, size_t length, int64_t pts, int64_t duration)
{
    // Audio frames are not reordered, so pts doubles as dts, and each one can be decoded from, so
    // each is a key frame.
    return writePacket(context_->audioStream, bytes, length, pts, pts, duration, true);
}

bool LibavContainer::end(const std::vector<MediaChapter>& chapters)
{
    Context& c = *context_;
    if (!begun_ || ended_)
        return false;
    ended_ = true;
    // Must come before the trailer, which is where the muxer writes the chapters.
    if (!SetChapters(c.format, chapters))
        return fail("the chapters", AVERROR(ENOMEM));
    int code = av_write_trailer(c.format);
    if (code < 0)
        return fail("the index", code);
    // The last buffer may still be waiting in io. avio_flush() returns nothing, so a failed write
    // shows only in io->error.
    avio_flush(c.io);
    if (c.io->error < 0)
        return fail("the last bytes", c.io->error);
    return true;
}

} // namespace vexlin

// The C name lets the program find it in the loaded library. The caller owns the object, and
// begin() takes any format other than kMatroska as MP4.
extern "C" __attribute__((visibility("default"))) vexlin::MediaContainer* VexlinNewMediaContainer(
    int format, vexlin::ContainerSink* sink)
{
    return new (std::nothrow) vexlin::LibavContainer(static_cast<vexlin::ContainerFormat>(format), sink);
}
