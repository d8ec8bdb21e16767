// The conversion run: every output kind on a real recording, the stream
// facts each writer is given, and how each kind of early end is told.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <typeinfo>

#include "engine/core/Engine.h"
#include "engine/readers/FileReader.h"
#include "engine/readers/InputSelect.h"
#include "engine/readers/MemoryReader.h"
#include "engine/run/ConversionRun.h"
#include "engine/run/OutputWriter.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/writers/Keys.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/NewMuxer.h"
#include "engine/writers/OutputChoice.h"
#include "engine/writers/SplitMuxer.h"
#include "engine/writers/Splitter.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/support/TyBuilder.h"

namespace fs = std::filesystem;

namespace vexlin {
namespace {

namespace support = vexlin::test;

// Runs whole conversions and checks the returned outcome, the writer's fields and the files left
// on disk. The usual path is Recording for a source file, Open for its reader and input kind,
// MakeWriter for the output, then RunConversion with the output path in the settings. The engine
// is global state: its run flag, pause flag and audio settings steer a run from outside the call.
// It is therefore reset around each test, and a test that changes those settings between its own
// cases has to put them back itself.
class ConversionRunTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }

    // A failure here is recorded but does not stop the test, because the fatal ASSERT macros need
    // a function returning void. The caller then goes on with an empty path.
    static std::string Recording(support::AudioCoding coding = support::AudioCoding::kLayerII)
    {
        std::string error;
        support::BuildOptions options = support::DefaultOptions(support::Layout::kSeries2, coding);
        std::string path = support::CachedRecording(options, nullptr, &error);
        EXPECT_FALSE(path.empty()) << error;
        return path;
    }

    struct Opened {
        std::unique_ptr<FileReader> reader;
        InputKind kind = InputKind::TyStream;
    };
    static Opened Open(const std::string& path)
    {
        Opened opened;
        EXPECT_EQ(OpenInput(path.c_str(), opened.reader, opened.kind), OpenInputResult::Ok);
        return opened;
    }

    MessageRecorder messages;
};

struct OutputCase {
    const char* name;
    OutputKind kind;
    bool newFormat;
    bool split;
    // Refers to the object typeid yields, which lives until the program ends, so the table can
    // hold it by reference.
    const std::type_info& writer;
    const char* mainExtension;
};

TEST_F(ConversionRunTest, EveryOutputGetsItsWriterAndTheStreamFacts)
{
    const std::string recording = Recording();
    const OutputCase cases[] = {
        {"elementary", kOutputElementary, false, false, typeid(SPLITTER), ".m2v"},
        {"program", kOutputProgram, false, false, typeid(MUXER), ".mpg"},
        {"vob", kOutputVob, false, false, typeid(MUXER), ".vob"},
        {"new format", kOutputProgram, true, false, typeid(NEWMUXER), ".mpg"},
        {"split", kOutputProgram, false, true, typeid(SPLITMUXER), ".mpg"},
        {"key file", kOutputKeyFile, false, false, typeid(KEYS), ".key"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        kelpo_e2e::TempDir dir(std::string("conversion_run_") + c.name);
        OutputDescription output;
        output.kind = c.kind;
        output.newFormat = c.newFormat;
        output.splitPerSegment = c.split;
        output.keySource = recording;
        std::unique_ptr<BaseWriter> writer = MakeWriter(output);
        // typeid gives the dynamic type when applied to a polymorphic object, so this base
        // reference is enough to tell which writer was made.
        const BaseWriter& made = *writer;
        EXPECT_EQ(typeid(made), c.writer);

        // Opened anew for each case, because a run reads its input through and the next one has to
        // begin at the first chunk.
        Opened input = Open(recording);
        RunSettings settings;
        settings.output = dir / "out";
        const RunOutcome outcome = RunConversion(*input.reader, input.kind, *writer, settings);
        EXPECT_EQ(outcome.end, RunEnd::Complete) << messages.text();
        EXPECT_TRUE(outcome.started);
        // A count above the analysis chunks shows that the run went on into the pump and did not
        // end with the analysis.
        EXPECT_GT(outcome.chunks, uint64_t(BaseSplitter::kAnalysisChunks));
        EXPECT_EQ(writer->mainName, settings.output + c.mainExtension);
        EXPECT_GT(fs::file_size(writer->mainName), 0u);
        EXPECT_EQ(writer->tivoType, kTivoSeries2);
        // In 90 kHz clock ticks: 1152 / 48000 s is 24 ms, and 0.024 * 90000 = 2160.
        EXPECT_EQ(writer->audioFrameDuration, 2160u); // 1152 samples at 48 kHz
        EXPECT_GT(writer->audioFrameSize, 0u);
        // The test owns the writer and destroys it at the end of each case, so a pointer left in
        // the engine would dangle.
        EXPECT_EQ(engine().currentWriter, nullptr) << "the run's writer is named only while it runs";
        if (auto* muxer = dynamic_cast<const MUXER*>(&made)) {
            EXPECT_EQ(muxer->audioIsAc3, 0);
        }
    }
}

// The multiplexer's audio stream is the source's coding, or the
// transcoding target's.
TEST_F(ConversionRunTest, TheMultiplexerLearnsTheAudioCodingFromTheFacts)
{
    struct Case {
        support::AudioCoding source;
        int ac3;
    } cases[] = {{support::AudioCoding::kAc3, 1}, {support::AudioCoding::kLayerII, 0}};
    for (const Case& c : cases) {
        const std::string recording = Recording(c.source);
        kelpo_e2e::TempDir dir("conversion_run_coding");
        OutputDescription output;
        output.kind = kOutputProgram;
        // This one takes no part in the run. It is handed the facts directly, so the transcoding
        // targets can be tried without running a transcoder.
        MUXER muxer;
        StreamFacts facts;
        facts.audioCoding = c.source == support::AudioCoding::kAc3 ? kAc3 : kLayerII;
        std::unique_ptr<BaseWriter> writer = MakeWriter(output);
        Opened input = Open(recording);
        RunSettings settings;
        settings.output = dir / "out";
        ASSERT_EQ(RunConversion(*input.reader, input.kind, *writer, settings).end, RunEnd::Complete)
            << messages.text();
        // The unchecked cast relies on plain program output being made as a MUXER, which the
        // writer table in the test above checks.
        EXPECT_EQ(static_cast<const MUXER&>(*writer).audioIsAc3, c.ac3);
        // With a target set the target decides, whatever the source.
        engine().audio.transcode = 1;
        // The two values lie on either side of the boundary at 6: 5 must give 0 even for the AC-3
        // source, and 7 must give 1 even for the Layer II source.
        for (int target : {5, 7}) {
            engine().audio.target = target;
            muxer.takeStreamFacts(facts);
            EXPECT_EQ(muxer.audioIsAc3, target > 6 ? 1 : 0);
        }
        // Without this the next case's conversion would start with transcoding on and target 7
        // left over from the loop, and its source would no longer decide the coding.
        engine().audio = AudioStageSettings{};
    }
}

// A reader that fails after a number of chunks.
class FailingReader : public MemoryReader {
public:
    FailingReader(const std::vector<uint8_t>& bytes, int goodChunks)
        : MemoryReader(bytes.data(), bytes.size()), left_(goodChunks)
    {
    }
    int read(uint8_t* buffer, int length) override
    {
        // Counts calls, not bytes. With 12, twelve reads pass and the thirteenth fails, as does
        // each one after it, since the count only goes on falling.
        if (left_-- <= 0) {
            errno = EIO;
            return -1;
        }
        return MemoryReader::read(buffer, length);
    }

private:
    int left_;
};

TEST_F(ConversionRunTest, EarlyEndsAreToldApart)
{
    const std::string recording = Recording();
    const std::vector<uint8_t> bytes = kelpo_e2e::ReadBytes(recording);
    // Guards the slice of three chunks below, and leaves the failing reader far more data than its
    // 12 good reads use, so that its error comes before the end of the input.
    ASSERT_GT(bytes.size(), size_t(20) * kChunkSize);
    const std::vector<uint8_t> short_(bytes.begin(), bytes.begin() + 3 * kChunkSize);
    kelpo_e2e::TempDir dir("conversion_run_ends");

    struct Case {
        const char* name;
        // A factory, so that each case starts with an unread input. The lambdas capture the byte
        // vectors by reference, which therefore have to outlive the loop.
        std::function<std::unique_ptr<BaseReader>()> reader;
        std::string output;
        uint64_t jump;
        bool stopped; // the run flag cleared before the run
        RunEnd end;
        bool started;
        // True for the jump and analysis failures as well: the output is opened before either
        // step, so those ends leave files behind.
        bool opened; // the output files exist afterwards
        const char* says;
    } cases[] = {
        {"unopenable output", [&] { return std::make_unique<MemoryReader>(bytes.data(), bytes.size()); },
         (dir.path() / "missing" / "out").string(), 0, false, RunEnd::OpenFailed, false, false, "Failed to open file"},
        {"stopped before it began", [&] { return std::make_unique<MemoryReader>(bytes.data(), bytes.size()); },
         dir / "stopped", 0, true, RunEnd::Aborted, false, false, ""},
        {"too short for the analysis", [&] { return std::make_unique<MemoryReader>(short_.data(), short_.size()); },
         dir / "short", 0, false, RunEnd::AnalysisFailed, false, true, "Failed to get the first 10"},
        {"jump past the end", [&] { return std::make_unique<MemoryReader>(short_.data(), short_.size()); },
         dir / "jump", 50, false, RunEnd::JumpFailed, false, true, "Could not seek"},
        {"read error in the pump", [&] { return std::make_unique<FailingReader>(bytes, 12); },
         dir / "failing", 0, false, RunEnd::ReadFailed, true, true, "Error reading the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a message from an earlier case could satisfy this case's text check.
        messages.clear();
        engine().runFlag = c.stopped ? 0 : 1;
        std::unique_ptr<BaseWriter> writer = MakeWriter(OutputDescription{});
        std::unique_ptr<BaseReader> reader = c.reader();
        RunSettings settings;
        settings.output = c.output;
        settings.inputName = "the input";
        settings.jumpChunks = c.jump;
        const RunOutcome outcome = RunConversion(*reader, InputKind::TyStream, *writer, settings);
        EXPECT_EQ(outcome.end, c.end) << messages.text();
        EXPECT_EQ(outcome.started, c.started);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(fs::exists(c.output + ".m2v"), c.opened);
        EXPECT_TRUE(messages.contains(c.says)) << messages.text();
        engine().runFlag = 1;
    }
}

// Pause holds the run before its first stage; Abort ends a held run.
TEST_F(ConversionRunTest, AbortEndsAPausedRun)
{
    const std::string recording = Recording();
    kelpo_e2e::TempDir dir("conversion_run_paused");
    // Set before the thread starts, so the run cannot slip past the pause.
    engine().pauseFlag = 1;
    Opened input = Open(recording);
    std::unique_ptr<BaseWriter> writer = MakeWriter(OutputDescription{});
    RunSettings settings;
    settings.output = dir / "out";
    RunOutcome outcome;
    std::thread run([&] { outcome = RunConversion(*input.reader, input.kind, *writer, settings); });
    // Gives a run that ignored the pause time to create its file. A slow machine can hide such a
    // fault but cannot make a correct run fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Must stay non-fatal: returning here would destroy a thread that is still joinable, which
    // terminates the program.
    EXPECT_FALSE(fs::exists(settings.output + ".m2v")) << "paused before the output is opened";
    // The pause flag stays set, so it is the cleared run flag alone that releases the run.
    engine().runFlag = 0;
    // The thread writes the outcome, so it may be read only after the join.
    run.join();
    EXPECT_EQ(outcome.end, RunEnd::Aborted);
    EXPECT_FALSE(outcome.started);
}

} // namespace
} // namespace vexlin
