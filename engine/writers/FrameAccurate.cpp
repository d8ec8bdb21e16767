// Frame-accurate cuts: decoding the GOP at the cut point with the frame
// decoder plug-in, re-encoding the frames the cut keeps with mpeg2enc, and
// reading the re-encoded pictures back (the cutter, MuxCutterExact.cpp, puts
// them into the output).
#include "engine/writers/FrameAccurate.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <future>
#include <system_error>

#include "engine/core/ChildProcess.h"
#include "engine/core/Engine.h"
#include "engine/core/PluginLibrary.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutFields.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "plugins/api/FrameDecoderApi.h"
#include "engine/writers/Yuv4Mpeg.h"

namespace vexlin {

namespace {

constexpr const char* kPluginName = "FRAMEDEC.so";
constexpr const char* kEncoderName = "mpeg2enc";

// The frame decoder's entry points, loaded for one step and unloaded after.
class FrameDecoder {
public:
    bool load()
    {
        if (!library_.open(engine().programDirectory, kPluginName)) {
            Msg("Could not open the FRAMEDEC library (%s)...\n", library_.error().c_str());
            return false;
        }
        checkVer_ = library_.entry<FrameDecoderCheckVer>("DLLCheckVer");
        setup_ = library_.entry<FrameDecoderSetup>("DLLSetup");
        decodeData_ = library_.entry<FrameDecoderDecodeData>("DLLDecodeData");
        shutdown_ = library_.entry<FrameDecoderShutdown>("DLLShutdown");
        if (!checkVer_ || !setup_ || !decodeData_ || !shutdown_) {
            Msg("Error in locating worker functions in the DLL!!!!\n");
            library_.close();
            return false;
        }
        if (checkVer_(kFrameDecoderVersion) != 0) {
            Msg("Version Error: Leaving!\n");
            library_.close();
            return false;
        }
        return true;
    }
    int setup(int vertical, int horizontal) { return setup_(vertical, horizontal); }
    int decode(const char* path, MuxNode* gop, int side, int frameNumber)
    {
        return decodeData_(path, gop, side, frameNumber);
    }
    void unload()
    {
        if (library_.isOpen())
            shutdown_();
        library_.close();
    }
    ~FrameDecoder() { unload(); }

private:
    PluginLibrary library_;
    FrameDecoderCheckVer checkVer_ = nullptr;
    FrameDecoderSetup setup_ = nullptr;
    FrameDecoderDecodeData decodeData_ = nullptr;
    FrameDecoderShutdown shutdown_ = nullptr;
};

// Removes the work files when the step ends, however it ends.
struct WorkFiles {
    std::string y4m, m2v;
    ~WorkFiles()
    {
        std::remove(y4m.c_str());
        std::remove(m2v.c_str());
    }
};

int GopBoundary(const FrameAccurateJob& job, const char* why)
{
    Msg("%s", why);
    Msg("The %s of %s is made on the GOP boundary.\n", job.side == kFaeSideStart ? "start" : "end", job.where.c_str());
    return kFaeGopBoundary;
}

// Why mpeg2enc did not run to a good end, printed, and the side cut on its
// GOP boundary.
int EncoderFailed(const FrameAccurateJob& job, const std::string& encoder, const ChildRun& run)
{
    char why[512];
    if (!run.started)
        std::snprintf(why, sizeof why, "ERROR: mpeg2enc (%s) could not be started: %s.\n", encoder.c_str(),
                      run.error.c_str());
    else if (run.signal != 0)
        std::snprintf(why, sizeof why, "ERROR: mpeg2enc (%s) was ended by signal %d.\n", encoder.c_str(), run.signal);
    else
        std::snprintf(why, sizeof why, "ERROR: mpeg2enc (%s) failed with exit code %d.\n", encoder.c_str(),
                      run.exitCode);
    if (!run.outputTail.empty()) {
        MsgFrom(1, "mpeg2enc said:\n%s%s", run.outputTail.c_str(), run.outputTail.back() == '\n' ? "" : "\n");
    }
    return GopBoundary(job, why);
}

} // namespace

std::vector<ReencodedPicture> SplitPictures(const uint8_t* data, size_t length)
{
    if (IsStartCodeAt(data, length, length - 4, 0xB7)) // the sequence end code
        length -= 4;
    std::vector<ReencodedPicture> pictures;
    int64_t at = FindStartCode(data, length, 0, 0x00);
    if (at < 0)
        return pictures;
    // The first picture keeps the headers in front of it.
    int64_t from = 0;
    while (at >= 0) {
        int64_t next = FindStartCode(data, length, static_cast<size_t>(at) + 4, 0x00);
        const size_t end = next < 0 ? length : static_cast<size_t>(next);
        ReencodedPicture picture;
        picture.bytes.assign(data + from, data + end);
        picture.temporalReference = TemporalReference(data + at, static_cast<int>(end - static_cast<size_t>(at)));
        pictures.push_back(std::move(picture));
        from = next;
        at = next;
    }
    return pictures;
}

struct ReencodeInProgress::State {
    FrameAccurateJob job; // without its GOP list, which is decoded by now
    WorkFiles files;
    std::string encoder;
    int frames = 0;
    // Declared after the files: the encoder is waited for before they go.
    std::future<ChildRun> encoding;
};

ReencodeInProgress::ReencodeInProgress() = default;
ReencodeInProgress::~ReencodeInProgress() = default;

bool ReencodeInProgress::running() const
{
    return state_ && state_->encoding.valid();
}

int ReencodeInProgress::frames() const
{
    return running() ? state_->frames : 0;
}

void ReencodeInProgress::discard()
{
    state_.reset();
}

int StartReencode(const FrameAccurateJob& job, ReencodeInProgress& run)
{
    run.discard();
    auto state = std::make_unique<ReencodeInProgress::State>();
    state->job = job;
    state->job.gop = nullptr;
    WorkFiles& files = state->files;
    files.y4m = job.workBase + ".y4m";
    files.m2v = job.workBase + ".m2v";
    std::remove(files.m2v.c_str()); // what is read back must be this run's

    // The picture size from the sequence header in front of the I-frame.
    SequenceSize size;
    const MuxNode* first = job.gop;
    int64_t header = first ? FindStartCode(first->data, first->size, 0, 0xB3) : -1;
    if (header < 0 ||
        !ReadSequenceSize(first->data + header, first->size - static_cast<size_t>(header), size))
        return GopBoundary(job, "ERROR: The GOP at the cut point has no sequence header to decode it with.\n");
    if (size.vertical == 0 || size.horizontal == 0) // a damaged header
        return GopBoundary(job, "ERROR: The sequence header of the GOP at the cut point gives no picture size.\n");

    FrameDecoder decoder;
    if (!decoder.load()) {
        Msg("\n\nFRAMEDEC ERROR: Could not open the DLL!\nPlease make sure it is in the same directory as the "
            "EXE!\nLeaving...\n");
        return kFaeNoPlugin;
    }
    if (decoder.setup(size.vertical, size.horizontal) != 0) {
        Msg("\n\nFRAMEDEC ERROR: Setup() failed. Leaving...\n");
        return kFaeSetupFailed;
    }
    int frames = decoder.decode(files.y4m.c_str(), job.gop, job.side, job.frameNumber);
    decoder.unload();
    // A damaged GOP costs the cut its precision, not the rest of the run.
    if (frames == kFrameDecoderUndecodable)
        return GopBoundary(job, "\n\nFRAMEDEC ERROR: GOP Decode failed!!!\n");
    if (frames < 0) {
        Msg("\n\nFRAMEDEC ERROR: GOP Decode failed!!!\n");
        return kFaeDecodeFailed;
    }
    if (job.keepAtMost >= 0 && frames > job.keepAtMost) {
        // The frames after them belong to the next cut.
        if (!KeepFirstFrames(files.y4m, job.keepAtMost))
            return GopBoundary(job, "ERROR: The decoded frames of the GOP at the cut point could not be shortened.\n");
        frames = job.keepAtMost;
    }
    if (frames == 0)
        return kFaeDone; // no frame of the GOP is kept: nothing to encode
    MsgFrom(2, "Re-encoding %d frame(s) at the %s of %s\n", frames, job.side == kFaeSideStart ? "start" : "end",
            job.where.c_str());

    state->encoder = FindHelperProgram(engine().programDirectory, kEncoderName);
    if (state->encoder.empty())
        return GopBoundary(job, "ERROR: mpeg2enc was found neither in the program directory nor on PATH.\n");
    std::vector<std::string> args = {state->encoder};
    if (engine().palFlag)
        args.push_back("-F3");
    args.push_back("-q" + std::to_string(engine().mpeg2encQuality));
    for (const char* arg : {"-f8", "-g210", "-G210", "-o"})
        args.push_back(arg);
    args.push_back(files.m2v);
    args.push_back(files.y4m);
    auto encode = [args] { return RunChildProgram(args); };
    try {
        state->encoding = std::async(std::launch::async, encode);
    } catch (const std::system_error&) {
        // No thread to be had: the encoder runs when its pictures are asked for.
        state->encoding = std::async(std::launch::deferred, encode);
    }
    state->frames = frames;
    run.state_ = std::move(state);
    return kFaeDone;
}

int FinishReencode(ReencodeInProgress& run, std::vector<ReencodedPicture>& pictures)
{
    pictures.clear();
    if (!run.running())
        return kFaeDone;
    // The work files go with the state, whatever happens here.
    const std::unique_ptr<ReencodeInProgress::State> state = std::move(run.state_);
    const FrameAccurateJob& job = state->job;
    const WorkFiles& files = state->files;
    const ChildRun encoded = state->encoding.get();
    if (!encoded.succeeded())
        return EncoderFailed(job, state->encoder, encoded);

    struct stat info;
    if (stat(files.m2v.c_str(), &info) != 0)
        return GopBoundary(job, "ERROR: mpeg2enc left no re-compressed file.\n");
    if (!S_ISREG(info.st_mode)) { // never opened: a pipe there would block
        Msg("Error: We couldn't read the entire re-compressed file!...\n");
        return kFaeUnreadable;
    }
    std::FILE* file = std::fopen(files.m2v.c_str(), "rb");
    if (!file) {
        Msg("\n\nERROR: Could not open the re-compressed file!\nLeaving...\n");
        return kFaeUnreadable;
    }
    std::vector<uint8_t> data(static_cast<size_t>(info.st_size));
    const size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), file);
    std::fclose(file);
    if (got < data.size()) {
        Msg("Error: We couldn't read the entire re-compressed file!...\n");
        return kFaeUnreadable;
    }
    pictures = SplitPictures(data.data(), data.size());
    // The pictures take the frames' places one for one.
    if (pictures.size() != static_cast<size_t>(state->frames)) {
        char why[160];
        std::snprintf(why, sizeof why, "ERROR: The re-compressed file holds %zu picture(s), not the %d frame(s) given "
                      "to mpeg2enc.\n", pictures.size(), state->frames);
        pictures.clear();
        return GopBoundary(job, why);
    }
    return kFaeDone;
}

std::vector<int> GopFieldCounts(const MuxNode* gop)
{
    struct Frame {
        int64_t pts;
        int fields;
    };
    std::vector<Frame> frames;
    if (!gop)
        return {};
    // Display order is time stamp order; the GOP ends where the next
    // I-frame is shown (the B-frames after it in decode order come before).
    int64_t nextIFrame = INT64_MAX;
    for (const MuxNode* node = gop->next; node; node = node->next)
        if (FrameTypeOf(node->data, node->size) == kFrameI && node->pts > gop->pts) {
            nextIFrame = node->pts;
            break;
        }
    for (const MuxNode* node = gop; node; node = node->next) {
        if (node->pts < gop->pts || node->pts >= nextIFrame)
            continue;
        PictureCodingExtension extension;
        const int repeat = ReadPictureCodingExtension(node->data, static_cast<int>(node->size), extension);
        frames.push_back({node->pts, repeat > 0 ? 3 : 2});
    }
    std::stable_sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.pts < b.pts; });
    std::vector<int> counts;
    for (const Frame& frame : frames)
        counts.push_back(frame.fields);
    return counts;
}

int GopCutFrame(int side, int field, const MuxNode* gop)
{
    return CutFrameOfField(side == kFaeSideStart ? CutSide::kStart : CutSide::kEnd, field, GopFieldCounts(gop));
}

} // namespace vexlin
