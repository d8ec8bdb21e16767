// Fuzz target: video and audio units, the way the demultiplexer hands them
// on (accept, and finish(0) after each chunk's worth), through one writer:
// SPLITTER, MUXER (2048-byte packs, (S)VCD 2324-byte packs, VOB), NEWMUXER,
// SPLITMUXER or KEYS. The writers write their real files, into a private directory in
// /dev/shm that is emptied after every input. Every program stream must
// parse strictly (whole packs, every packet inside its pack), and every byte
// that reached the writer must come out, in order (with a cut list: no more
// bytes than reached it, in each file of the per-segment multiplexer). A key
// file must read whole, one frame record per I-frame that reached the writer
// and the closing records last.
//
// Input: byte 0 = writer (bits 0-1: 0 SPLITTER, 1 MUXER, 2 NEWMUXER, 3
// SPLITMUXER, or KEYS with bit 3; bit 2 VOB, bit 3 (S)VCD packs, bit 4 AC-3
// audio for the multiplexers, bit 5 25 Hz video, bit 6 cuts and chapters
// follow, bit 7 verbosity 1 and, for SPLITMUXER, the Ulead fix).
// Byte 1: units per chunk - 1 (low 6 bits). Bytes 2-5: the first video time
// stamp, big-endian; byte 6: the audio lead over it in units of 256 ticks,
// signed. With bit 6: a byte holding the cut count (low 3 bits) and the
// chapter count (next 3 bits), then 8 bytes (start, end) per cut and 4 per
// chapter. Then the units, each a descriptor byte:
//   bit 7 clear, video: bits 0-1 picture coding type (0: no picture header),
//     bit 2 a sequence and GOP header first, bit 3 the chapter mark,
//     bit 4 three stray bytes before the first start code;
//   bit 7 set, audio: bits 0-1 0 Layer II frame, 1 AC-3 frame, 2 no sync,
//     3 Layer II frame behind three bytes of the one before;
//   bits 5-6 the time stamp: 0 the kind's last one plus one frame, 1 plus a
//     signed byte of frames, 2 four bytes as given, 3 0xFFFFFFFF less a byte
//     of frames;
// then a size byte (0: the natural size, else 64 bytes a step) and the time
// stamp's bytes. At most 512 units and 2 MiB of payload.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/writers/Keys.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/NewMuxer.h"
#include "engine/writers/SplitMuxer.h"
#include "engine/writers/Splitter.h"
#include "tests/writers/KeyFileParse.h"
#include "tests/writers/ProgramStreamParse.h"

using namespace vexlin;

namespace {

constexpr int kMaxUnits = 512;
constexpr size_t kMaxPayload = 2u << 20;

using Bytes = std::vector<uint8_t>;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The directory the writers write into, made at the first input and removed
// when the process ends.
const char* OutputDirectory()
{
    static char directory[64];
    if (!directory[0]) {
        std::snprintf(directory, sizeof directory, "%s/writer_fuzz-XXXXXX",
                      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (!mkdtemp(directory))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(directory); });
    }
    return directory;
}

Bytes ReadAndRemove(const std::string& path)
{
    Bytes bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::error_code error;
        auto size = std::filesystem::file_size(path, error);
        if (!error) {
            bytes.resize(static_cast<size_t>(size));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
        std::fclose(file);
    }
    std::remove(path.c_str());
    return bytes;
}

// Keeps a copy of every byte that reaches the writer's own processing.
template <class Writer>
class Observed : public Writer {
public:
    void process(MuxNode* node) override
    {
        Bytes& copy = node->kind == kNodeVideo ? video : audio;
        copy.insert(copy.end(), node->data, node->data + node->size);
        Writer::process(node);
    }
    Bytes video, audio;
};

// Filler without start codes or audio syncs.
constexpr uint8_t kFill = 0x5A;

MuxNode* MakeVideo(uint8_t descriptor, uint32_t size, uint32_t pts)
{
    Bytes bytes;
    if (descriptor & 0x10)
        bytes.insert(bytes.end(), {0x12, 0x34, 0x56});
    if (descriptor & 0x04)
        bytes.insert(bytes.end(), {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x1D, 0x4C, 0x23, 0x81,
                                   0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
    if (int type = descriptor & 3)
        bytes.insert(bytes.end(), {0, 0, 1, 0, 0, static_cast<uint8_t>(type << 3), 0xFF, 0xF8});
    if (bytes.size() < size)
        bytes.resize(size, kFill);
    MuxNode* node = NewVideoNode(static_cast<uint32_t>(bytes.size()), pts);
    if (!node)
        return nullptr;
    if (!bytes.empty())
        std::memcpy(node->data, bytes.data(), bytes.size());
    node->flag = (descriptor & 0x08) != 0;
    return node;
}

MuxNode* MakeAudio(uint8_t descriptor, uint32_t size, uint32_t pts)
{
    int kind = descriptor & 3;
    Bytes bytes;
    if (kind == 3)
        bytes.insert(bytes.end(), {kFill, kFill, kFill});
    if (kind == 0 || kind == 3)
        bytes.insert(bytes.end(), {0xFF, 0xFD, 0xA4, 0x00}); // 192 kbit/s, 48 kHz: 576 bytes
    else if (kind == 1)
        bytes.insert(bytes.end(), {0x0B, 0x77, 0x00, 0x00, 0x1C}); // 384 kbit/s, 48 kHz: 1536 bytes
    uint32_t natural = kind == 1 ? 1536 : 576;
    bytes.resize(std::max<size_t>(bytes.size(), size ? size : natural), kFill);
    MuxNode* node = NewAudioNode(static_cast<uint32_t>(bytes.size()), pts);
    if (!node)
        return nullptr;
    std::memcpy(node->data, bytes.data(), bytes.size());
    return node;
}

// The time stamps of one kind of unit: the first as the input's header
// says, then each from the one before.
struct Stamps {
    uint32_t last = 0;
    bool started = false;

    uint32_t next(Input& input, uint8_t descriptor, uint32_t frame)
    {
        // Until the first unit, `last` holds the header's stamp for it.
        switch ((descriptor >> 5) & 3) {
        case 1: last += static_cast<uint32_t>(static_cast<int8_t>(input.byte())) * frame; break;
        case 2: last = input.word(); break;
        case 3: last = 0xFFFFFFFFu - input.byte() * frame; break;
        default: last += started ? frame : 0; break;
        }
        started = true;
        return last;
    }
};

void LoadCutsAndChapters(Input& input)
{
    uint8_t counts = input.byte();
    CutTable& cuts = engine().cuts;
    cuts.count = counts & 7;
    for (int i = 0; i < cuts.count; ++i) {
        cuts.entries[i].start = input.word();
        cuts.entries[i].end = input.word();
    }
    ChapterTable& chapters = engine().chapters;
    chapters.count = (counts >> 3) & 7;
    for (int i = 0; i < chapters.count; ++i)
        chapters.pts[i] = input.word();
}

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "writer_fuzz: %s\n", what);
        std::abort();
    }
}

struct Unit {
    uint8_t descriptor;
    uint32_t size;
    uint32_t pts;
};

// The units the input describes, at most kMaxUnits and about kMaxPayload.
std::vector<Unit> ReadUnits(Input& input, Stamps video, Stamps audio, bool ac3)
{
    uint32_t frame = engine().frameDuration;
    std::vector<Unit> units;
    size_t payload = 0;
    while (units.size() < kMaxUnits && !input.empty() && payload < kMaxPayload) {
        Unit unit{input.byte(), input.byte() * 64u, 0};
        if (unit.descriptor & 0x80) {
            int kind = unit.descriptor & 3;
            uint32_t audioFrame = kind == 1 || (kind == 2 && ac3) ? 2880 : 2160;
            unit.pts = audio.next(input, unit.descriptor, audioFrame);
        } else {
            unit.pts = video.next(input, unit.descriptor, frame);
        }
        payload += std::max<uint32_t>(unit.size, 1536);
        units.push_back(unit);
    }
    return units;
}

// Feeds the units as the demultiplexer would: accept, and finish(0) after
// each chunk's worth.
template <class Writer>
void Feed(Writer& writer, const std::vector<Unit>& units, int unitsPerChunk)
{
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = units[i];
        MuxNode* node = unit.descriptor & 0x80 ? MakeAudio(unit.descriptor, unit.size, unit.pts)
                                               : MakeVideo(unit.descriptor, unit.size, unit.pts);
        if (!node)
            break;
        writer.accept(node);
        if ((i + 1) % unitsPerChunk == 0)
            writer.finish(0);
    }
}

// The writer as the front end sets it up; it is the current writer while
// it runs.
template <class Writer>
void Open(Writer& writer, bool ac3)
{
    engine().currentWriter = &writer;
    if (writer.open("out") != 0)
        std::abort();
    StreamFacts facts;
    facts.audioCoding = ac3 ? kAc3 : kLayerII;
    facts.audioFrameDuration = ac3 ? 2880 : 2160;
    facts.audioFrameSize = ac3 ? 1536 : 576;
    writer.takeStreamFacts(facts);
    writer.start();
}

template <class Writer>
void Close(Writer& writer)
{
    writer.close();
    engine().currentWriter = nullptr;
}

void RunSplitter(const std::vector<Unit>& units, int unitsPerChunk)
{
    Observed<SPLITTER> writer;
    Open(writer, false);
    Feed(writer, units, unitsPerChunk);
    Close(writer);
    if (engine().cuts.count > 0)
        return; // the kept segments go to numbered files
    // Video is written with or without audio; audio only with video.
    bool both = !writer.video.empty() && !writer.audio.empty();
    Check(ReadAndRemove(writer.mainName) == writer.video, "video bytes lost or changed");
    Check(ReadAndRemove(writer.secondName) == (both ? writer.audio : Bytes{}), "audio bytes lost or changed");
}

template <class Writer>
void RunMultiplexer(const std::vector<Unit>& units, int unitsPerChunk, uint8_t mode)
{
    bool vob = mode & 0x04;
    bool ac3 = mode & 0x10;
    Observed<Writer> writer;
    writer.outputKind = vob ? kOutputVob : kOutputProgram;
    writer.vobFlag = vob;
    writer.packSize = (mode & 0x08) ? kSvcdPackSize : kPackSize;
    writer.audioIsAc3 = ac3;
    Open(writer, ac3);
    Feed(writer, units, unitsPerChunk);
    Close(writer);

    Bytes file = ReadAndRemove(writer.mainName);
    test::ParsedStream parsed = test::ParseProgramStream(file, static_cast<size_t>(writer.packSize));
    Check(parsed.error.empty(), parsed.error.c_str());
    if (engine().cuts.count > 0) {
        // The cuts leave frames out (and move the B-frames shown before a
        // cut's start behind its end frame); nothing is made up.
        Check(parsed.video.size() <= writer.video.size(), "video bytes made up at a cut");
        Check(parsed.audio.size() <= writer.audio.size(), "audio bytes made up at a cut");
        return;
    }
    Check(parsed.video == writer.video, "video bytes lost or changed");
    // The new-format multiplexer leaves out audio from before the output's start.
    bool audioLeftOut = false;
    if constexpr (std::is_same_v<Writer, NEWMUXER>)
        audioLeftOut = writer.droppedAudio > 0;
    if (!audioLeftOut)
        Check(parsed.audio == writer.audio, "audio bytes lost or changed");
}

// Every file of the per-segment multiplexer parses strictly; together they
// hold no more bytes than reached it, and without cuts the one file holds
// every video byte.
void RunSplitMultiplexer(const std::vector<Unit>& units, int unitsPerChunk, uint8_t mode, const char* directory)
{
    bool vob = mode & 0x04;
    bool ac3 = mode & 0x10;
    Observed<SPLITMUXER> writer;
    writer.outputKind = vob ? kOutputVob : kOutputProgram;
    writer.vobFlag = vob;
    writer.packSize = kPackSize;
    writer.audioIsAc3 = ac3;
    writer.uleadFix = (mode & 0x80) != 0;
    Open(writer, ac3);
    Feed(writer, units, unitsPerChunk);
    Close(writer);

    const std::string extension = vob ? ".vob" : ".mpg";
    size_t video = 0, audio = 0;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string path = entry.path().string();
        if (path.size() < extension.size() || path.compare(path.size() - extension.size(), extension.size(), extension))
            continue;
        Bytes file = ReadAndRemove(path);
        test::ParsedStream parsed = test::ParseProgramStream(file, kPackSize);
        Check(parsed.error.empty(), parsed.error.c_str());
        video += parsed.video.size();
        audio += parsed.audio.size();
        ++files;
        if (engine().cuts.count == 0)
            Check(parsed.video == writer.video, "video bytes lost or changed");
    }
    Check(files >= 1, "no program stream written");
    Check(video <= writer.video.size() && audio <= writer.audio.size(), "bytes made up at a segment change");
}

// Counts the I-frames that reach the key file writer.
class CountedKeys : public KEYS {
public:
    void process(MuxNode* node) override
    {
        if (node->kind == kNodeVideo && FrameTypeOf(node->data, node->size) == kFrameI)
            ++iFrames;
        KEYS::process(node);
    }
    int iFrames = 0;
};

void RunKeys(const std::vector<Unit>& units, int unitsPerChunk)
{
    CountedKeys writer;
    writer.sourcePath = "recording.ty";
    std::vector<int64_t> badChunks = {0, 131072, 5 * 131072};
    writer.badChunks = &badChunks;
    Open(writer, false);
    Feed(writer, units, unitsPerChunk);
    Close(writer);
    test::KeyFile file = test::ReadKeyFile(writer.mainName);
    std::remove(writer.mainName.c_str());
    Check(file.readable, "the key file does not read whole");
    Check(file.records.size() == static_cast<size_t>(writer.iFrames) + badChunks.size() + 2,
          "not one frame record per I-frame");
    Check(file.magic == (writer.iFrames > 0), "the magic without a frame record, or none before one");
    Check(file.records.back().tag == KEYS::kSourceKindTag, "the kind record is not last");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    Input input(data, size);
    uint8_t mode = input.byte();
    int unitsPerChunk = (input.byte() & 0x3F) + 1;
    Stamps video, audio;
    video.last = input.word();
    audio.last = video.last - static_cast<uint32_t>(static_cast<int8_t>(input.byte()) * 256);

    const char* directory = OutputDirectory();
    ResetEngine();
    engine().verbosity = mode >> 7;
    engine().outputDirectory = directory;
    if (mode & 0x20) {
        engine().frameDuration = 3600;
        engine().palFlag = 1;
    }
    if (mode & 0x40)
        LoadCutsAndChapters(input);
    SetMessageSink([](const char*, size_t) {});
    std::vector<Unit> units = ReadUnits(input, video, audio, (mode & 0x10) != 0);
    switch (mode & 3) {
    case 0: RunSplitter(units, unitsPerChunk); break;
    case 1: RunMultiplexer<MUXER>(units, unitsPerChunk, mode); break;
    case 2: RunMultiplexer<NEWMUXER>(units, unitsPerChunk, mode); break;
    default:
        if (mode & 0x08)
            RunKeys(units, unitsPerChunk);
        else
            RunSplitMultiplexer(units, unitsPerChunk, mode, directory);
        break;
    }
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        std::filesystem::remove(entry.path());
    SetMessageSink(nullptr);
    ResetEngine();
    return 0;
}
