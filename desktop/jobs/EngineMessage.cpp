// The engine's messages on their way to the log and the text log.
#include "desktop/jobs/EngineMessage.h"

#include <cerrno>
#include <cstring>

#include "desktop/jobs/JobWindow.h"
#include "engine/core/Engine.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin::jobs {

namespace {

thread_local int logAlways = 0;
// A failure reported while writing the text log prints through here again.
thread_local bool inSink = false;

void WriteTextLog(const std::string& text)
{
    BaseWriter* writer = engine().currentWriter;
    if (!writer || writer->textLogFlag == 0 || !writer->logFile.isOpen())
        return;
    const int error = writer->logFile.writeAllQuiet(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (error == 0) {
        writer->logFile.flush();
        return;
    }
    // A text log that cannot be written takes nothing more, and the run
    // stops as for any output that fails.
    writer->textLogFlag = 0;
    writer->logFile.reportWriteError(error);
}

} // namespace

std::string WithCrLf(const char* text, size_t length)
{
    std::string result;
    result.reserve(length + length / 16 + 2);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}

void engine_message(JobWindow& window, std::thread::id jobThread, const char* text, size_t length)
{
    const std::string converted = WithCrLf(text, length);
    if (engine().verbosity == 0 || logAlways > 0)
        window.log(converted);
    if (inSink || std::this_thread::get_id() != jobThread)
        return;
    inSink = true;
    WriteTextLog(converted);
    inSink = false;
}

LogAlways::LogAlways()
{
    ++logAlways;
}
LogAlways::~LogAlways()
{
    --logAlways;
}

} // namespace vexlin::jobs
