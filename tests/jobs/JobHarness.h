// The job thread under test: an in-memory window that records every message
// the job sends it (and answers its boxes), a job run to its end while the
// test's thread is the window's thread, and the small files and programs
// the tests need.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/jobs/JobRequest.h"
#include "desktop/ui/MemoryWindow.h"
#include "engine/core/Engine.h"
#include "engine/core/Progress.h"
#include "tests/e2e/KelpoHarness.h"

namespace vexlin::jobs::test {

namespace fs = std::filesystem;

struct Received {
    int message = 0;
    std::string text;
    std::chrono::system_clock::time_point at;
};

// The main window as the job sees it: every message is written down, in
// order; a hook may act on each (pause, abort) as the window's thread would.
class RecordingController : public ui::dlgController {
public:
    intptr_t message(const ui::WindowMessage& message) override
    {
        Received received{message.message, message.text, std::chrono::system_clock::now()};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(received);
        }
        if (onMessage)
            onMessage(received);
        return message.message == mainmsg::Popup || message.message == mainmsg::Warning ? ui::result::Ok : 0;
    }

    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }
    // The log as the window shows it: every +0 text in order.
    std::string log() const { return joined(mainmsg::Log); }
    std::vector<std::string> texts(int message) const
    {
        std::vector<std::string> texts;
        for (const Received& received : received())
            if (received.message == message)
                texts.push_back(received.text);
        return texts;
    }
    int count(int message) const { return int(texts(message).size()); }
    bool finished() const { return count(mainmsg::Enable) > 0 && count(mainmsg::GetCaption) > 0; }

    std::function<void(const Received&)> onMessage;

private:
    std::string joined(int message) const
    {
        std::string text;
        for (const std::string& part : texts(message))
            text += part;
        return text;
    }
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

inline ui::ResourceTable MainWindowTable()
{
    ui::ResourceTable table;
    table.add(ui::DialogTemplate{101, "Main", "Courier New", 8, 200, 100, 0, 0, {}});
    return table;
}

// A job thread whose messages go to a recording window on this thread.
class JobFixture : public ::testing::Test {
protected:
    JobFixture() : system_(table_)
    {
        auto owned = std::make_unique<RecordingController>();
        window = owned.get();
        system_.createModeless(101, std::move(owned), nullptr);
        jobs = std::make_unique<JobThread>(window->window().handle());
        jobs->start();
    }
    ~JobFixture() override
    {
        // Whatever a test left running ends while this thread answers it.
        if (jobs) {
            jobs->stop(0);
            system_.pumpUntil([this] { return !jobs->busy(); }, 30000);
            jobs.reset();
        }
        engine().runFlag = 1;
        engine().abortAll = 0;
        engine().pauseFlag = 0;
        ResetEngine();
    }

    // Submits the job and answers the window's messages until it has sent
    // +4 and +5 (or `seconds` have passed).
    bool Run(JobRequest request, int seconds = 120)
    {
        window->clear();
        jobs->submit(std::move(request));
        return system_.pumpUntil([this] { return window->finished() && !jobs->busy(); }, seconds * 1000);
    }

    // Answers messages for `milliseconds` of real time.
    void PumpFor(int milliseconds)
    {
        system_.pumpUntil([] { return false; }, milliseconds);
    }

    ui::ResourceTable table_ = MainWindowTable();
    ui::MemoryWindowSystem system_;
    RecordingController* window = nullptr;
    std::unique_ptr<JobThread> jobs;
};

// A fresh directory for one test, removed with it.
struct ScratchDir : kelpo_e2e::TempDir {
    explicit ScratchDir(const std::string& name) : TempDir("jobs_" + name) {}
};

using kelpo_e2e::ReadText;

// The builder's 20-second Series2 recording (made once, then reused).
inline std::string SeriesRecording()
{
    return kelpo_e2e::Recording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), nullptr);
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void WriteProgram(const std::string& path, const std::string& text)
{
    WriteAll(path, text);
    ::chmod(path.c_str(), 0755);
}

// The progress marks of the pump for the chunk counts after `from` up to
// `to`, as they reach the log (LF as CR LF).
inline std::string MarksBetween(uint64_t from, uint64_t to)
{
    std::string marks;
    char number[32];
    for (uint64_t count = from + 1; count <= to; ++count) {
        if (count % 100 == 0) {
            std::snprintf(number, sizeof number, "%5llu", static_cast<unsigned long long>(count));
            marks += number;
        } else if (count % 10 == 0) {
            marks += ".";
        }
        if (count % kPumpMarks.lineEvery == 0)
            marks += "\r\n";
    }
    return marks;
}

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace vexlin::jobs::test
