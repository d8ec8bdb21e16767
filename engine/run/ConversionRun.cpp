// The conversion run: its stages and what the outcome says.
#include "engine/run/ConversionRun.h"

#include "engine/core/Engine.h"
#include "engine/splitter/ChunkPump.h"
#include "engine/splitter/SplitterChoice.h"

namespace vexlin {

namespace {

// Between stages: Pause holds here, and a cleared run flag ends the run.
bool GoOn()
{
    WaitWhilePaused();
    return engine().runFlag != 0;
}

NoVideoReason WhyNoVideo(const BaseWriter& writer)
{
    if (writer.videoFramesKept == 0)
        return NoVideoReason::NoIFrame;
    if (engine().cuts.count > 0)
        return NoVideoReason::AllCut;
    return NoVideoReason::NoneWritten;
}

} // namespace

RunOutcome RunConversion(BaseReader& reader, InputKind kind, BaseWriter& writer, const RunSettings& settings)
{
    RunOutcome outcome;
    engine().counters = RunCounters{};
    engine().counters.keyFile = writer.outputKind == kOutputKeyFile;
    CurrentWriter current(&writer);
    if (!GoOn()) {
        outcome.end = RunEnd::Aborted;
        return outcome;
    }
    if (writer.open(settings.output.c_str()) != 0) {
        outcome.end = RunEnd::OpenFailed;
        return outcome;
    }

    bool readFailed = false;
    {
        // The demultiplexer goes before the writer it talks to.
        std::unique_ptr<BaseSplitter> splitter = MakeSplitter(kind);
        ConnectKeySource(writer, *splitter);
        splitter->factsReceiver = &writer;
        splitter->noOutput = settings.noOutput ? 1 : 0;
        ChunkPump pump(reader, *splitter);
        RunEnd early = RunEnd::Complete;
        if (settings.jumpChunks && !pump.jump(settings.jumpChunks))
            early = engine().runFlag ? RunEnd::JumpFailed : RunEnd::Aborted;
        else if (!GoOn())
            early = RunEnd::Aborted;
        else if ((settings.liveInput ? splitter->AnalyzeConnection(reader) : splitter->Analyze(&reader)) != 0)
            early = engine().runFlag ? RunEnd::AnalysisFailed : RunEnd::Aborted;
        auto noteSplitter = [&] {
            engine().counters.chunksSkipped = splitter->badChunks.size();
            engine().counters.recorder = static_cast<int>(splitter->tivoType);
            engine().counters.audioCoding = static_cast<int>(splitter->audioType);
        };
        if (early != RunEnd::Complete) {
            noteSplitter();
            writer.close();
            outcome.end = early;
            return outcome;
        }

        // The analysis parsed its chunks into the writer: from here on the
        // writer starts and is closed with what it holds, also when the run
        // was stopped meanwhile (the pump then reads nothing).
        WaitWhilePaused();
        writer.start();
        outcome.started = true;
        PumpSettings pumping;
        pumping.limitChunks = settings.limitChunks;
        pumping.inputName = settings.inputName.c_str();
        pumping.progress = settings.progress;
        pumping.holdWhilePaused = !settings.liveInput;
        readFailed = pump.run(pumping) != 0;
        outcome.chunks = pump.counter();
        noteSplitter();
        if (settings.endProgressLine)
            Msg("\n\n");
        if (settings.afterPump)
            settings.afterPump();
        writer.close();
    }

    if (readFailed)
        outcome.end = RunEnd::ReadFailed;
    else if (writer.outputErrors != 0)
        outcome.end = RunEnd::WriteFailed;
    else if (!engine().runFlag)
        outcome.end = writer.stoppedAtCutToEnd ? RunEnd::StoppedAtCutToEnd : RunEnd::Aborted;
    // A run that otherwise went well but wrote not one video frame is no
    // conversion of the recording.
    if (outcome.succeeded() && !settings.noOutput && writer.outputKind != kOutputKeyFile &&
        writer.videoFramesWritten == 0) {
        outcome.end = RunEnd::NoVideo;
        outcome.noVideo = WhyNoVideo(writer);
    }
    return outcome;
}

void ReportNoVideo(const RunOutcome& outcome)
{
    switch (outcome.noVideo) {
    case NoVideoReason::NoIFrame:
        Msg("No video frame was written: the recording holds no I-frame to start the video with.\n");
        break;
    case NoVideoReason::AllCut:
        Msg("No video frame was written: the cut list leaves out every video frame.\n");
        break;
    case NoVideoReason::NoneWritten:
        Msg("No video frame was written: the writer kept none of the video frames it was given.\n");
        break;
    case NoVideoReason::None: break;
    }
}

} // namespace vexlin
