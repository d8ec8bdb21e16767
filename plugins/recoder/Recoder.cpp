// The Recoder plug-in's entry points: the table the writers resolve by name.
// One transcoder per loaded library; every entry point returns an int and
// lets no exception out.
#include <memory>
#include <new>
#include <type_traits>

#include "RecoderEngine.h"
#include "plugins/api/RecoderApi.h"

namespace {

constexpr int kInterfaceVersion = vexlin::kRecoderVersion;

recoder::Target target;
bool haveTarget = false;
std::unique_ptr<recoder::Recoder> transcoder;

bool SupportedRate(int rate) { return rate == 32000 || rate == 44100 || rate == 48000; }

} // namespace

#define RECODER_EXPORT extern "C" __attribute__((visibility("default")))

RECODER_EXPORT int DLLCheckVer(int version) { return version == kInterfaceVersion ? 0 : 1; }

// mpegOutput 1: Layer II, 0: AC-3. The fourth argument is reserved; the
// input frame size is only a hint (the frames' own headers give their length).
RECODER_EXPORT int DLLProcessArgs(int mpegOutput, int sampleRate, int bitRate, int /*reserved*/, int inputFrameSize)
{
    if ((mpegOutput != 0 && mpegOutput != 1) || !SupportedRate(sampleRate) || bitRate <= 0 || inputFrameSize < 0)
        return 1;
    target.mpegOutput = mpegOutput == 1;
    target.sampleRate = sampleRate;
    target.bitRate = bitRate;
    haveTarget = true;
    return 0;
}

RECODER_EXPORT int DLLSetup()
{
    if (!haveTarget)
        return 1;
    try {
        av_log_set_level(AV_LOG_ERROR);
        auto created = std::make_unique<recoder::Recoder>(target);
        if (!created->open())
            return 1;
        transcoder = std::move(created);
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

RECODER_EXPORT int DLLSendData(unsigned char* data, int size)
{
    if (!transcoder || !data || size < 0)
        return 1;
    try {
        return transcoder->send(data, static_cast<size_t>(size)) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// The bytes of the whole frames placed in `buffer`, 0 when none is ready.
RECODER_EXPORT int DLLGetData(unsigned char* buffer, int size)
{
    if (!transcoder || !buffer || size <= 0)
        return 0;
    return static_cast<int>(transcoder->take(buffer, static_cast<size_t>(size)));
}

RECODER_EXPORT int DLLFlush()
{
    if (!transcoder)
        return 0;
    try {
        transcoder->flush();
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

RECODER_EXPORT int DLLShutdown()
{
    transcoder.reset();
    haveTarget = false;
    return 0;
}

// Each entry point has the type the writers resolve it as.
static_assert(std::is_same_v<decltype(&DLLCheckVer), vexlin::RecoderCheckVer>);
static_assert(std::is_same_v<decltype(&DLLProcessArgs), vexlin::RecoderProcessArgs>);
static_assert(std::is_same_v<decltype(&DLLSetup), vexlin::RecoderSetup>);
static_assert(std::is_same_v<decltype(&DLLSendData), vexlin::RecoderSendData>);
static_assert(std::is_same_v<decltype(&DLLGetData), vexlin::RecoderGetData>);
static_assert(std::is_same_v<decltype(&DLLFlush), vexlin::RecoderFlush>);
static_assert(std::is_same_v<decltype(&DLLShutdown), vexlin::RecoderShutdown>);
