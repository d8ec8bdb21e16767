// Engine context and message function.
#include "engine/core/Engine.h"

#include <cstdio>
#include <vector>

namespace vexlin {

namespace {

EngineContext context;
MessageSink sink;

void DefaultSink(const char* text, size_t length)
{
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

} // namespace

EngineContext& engine() { return context; }

void ResetEngine()
{
    // The fields are set one by one because the atomic members make the context impossible to
    // assign as a whole. A new field needs a line here too. The message sink is not part of the
    // context and stays as it is.
    context.runFlag = 1;
    context.abortAll = 0;
    context.pauseFlag = 0;
    context.verbosity = 0;
    context.frameDuration = 3003;
    context.palFlag = 0;
    context.currentWriter = nullptr;
    context.audioExtension = "m2a";
    context.outputDirectory.clear();
    context.cuts.clear();
    context.chapters.clear();
    context.programDirectory.clear();
    context.audio = AudioStageSettings{};
    context.mpeg2encQuality = 1;
    context.counters = RunCounters{};
}

void SetMessageSink(MessageSink newSink) { sink = std::move(newSink); }

void MsgV(const char* format, va_list args)
{
    char small[1024];
    va_list copy;
    // Formatting uses up a va_list, so the first try works on a copy and `args` is still fresh for
    // the second.
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    const char* text = small;
    std::vector<char> large;
    // The returned length leaves out the closing null: 1023 characters fit in `small`, while 1024
    // would be cut short and are formatted again into a buffer of 1025.
    if (static_cast<size_t>(length) >= sizeof small) {
        large.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, args);
        text = large.data();
    }
    if (sink)
        sink(text, static_cast<size_t>(length));
    else
        DefaultSink(text, static_cast<size_t>(length));
}

void Msg(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    MsgV(format, args);
    va_end(args);
}

void MsgAt(int level, const char* format, ...)
{
    if (context.verbosity != level)
        return;
    va_list args;
    va_start(args, format);
    MsgV(format, args);
    va_end(args);
}

void MsgFrom(int level, const char* format, ...)
{
    if (context.verbosity < level)
        return;
    va_list args;
    va_start(args, format);
    MsgV(format, args);
    va_end(args);
}

// The old sink is saved before the body replaces it. The new one holds `this`, and each recorder
// puts back what it found, so nested recorders must end in reverse order.
MessageRecorder::MessageRecorder() : previous_(sink)
{
    sink = [this](const char* text, size_t length) { text_.append(text, length); };
}

MessageRecorder::~MessageRecorder() { sink = std::move(previous_); }

} // namespace vexlin
