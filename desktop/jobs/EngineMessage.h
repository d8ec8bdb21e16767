// engine_message: the desktop program's sink for everything the engine
// prints while it runs. The text's line feeds become CR LF (the log is a
// multi-line edit field); at verbosity 0 it is appended to the main
// window's log; and on the job thread, while a writer with its text log on
// exists, it is written to that writer's .txt file and flushed.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

namespace vexlin::jobs {

class JobWindow;

// Every line feed that no carriage return precedes becomes CR LF; texts
// that already end their lines in CR LF stay as they are.
std::string WithCrLf(const char* text, size_t length);

// `jobThread` is the thread whose messages may go to the current writer's
// text log: the writer belongs to the run on that thread, and no other
// thread's message is part of it.
void engine_message(JobWindow& window, std::thread::id jobThread, const char* text, size_t length);

// While one lives, what its thread prints reaches the log at every
// verbosity: the failures that skip a file (its input cannot be opened or is
// too short), which the user must see whatever the verbosity.
class LogAlways {
public:
    LogAlways();
    ~LogAlways();
    LogAlways(const LogAlways&) = delete;
    LogAlways& operator=(const LogAlways&) = delete;
};

} // namespace vexlin::jobs
