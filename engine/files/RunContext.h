#pragma once

#include "engine/files/MemoryBudget.h"
#include "engine/files/RunStop.h"
#include "zu/ConfinedOpen.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace QXE
{

// The messages a run's data makes it write (a script's errors, its nodes' failures), on one
// stream up to an allowance of bytes: past it they are only counted, and when the run ends one
// line says how many were left out. Nothing is written after that line.
class MessageLog
{
public:
    static constexpr std::size_t defaultAllowance = 1 << 20;

    explicit MessageLog(std::ostream& out, std::size_t allowance = defaultAllowance);
    ~MessageLog() { close(); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // The text and a line end, when both fit in what is left of the allowance.
    void write(const std::string& text);
    // Ends the run's log: the line of what was left out, when anything was. Once only.
    void close();

    std::size_t allowance() const { return allowance_; }
    std::size_t written() const;
    long long leftOut() const;

private:
    mutable std::mutex mutex_;
    std::ostream* out_;
    std::size_t allowance_;
    std::size_t written_ = 0;
    long long leftOut_ = 0;
    bool closed_ = false;
};

// A step of a run's preparation that may take a while: a program build, a kernel's first launch
// in a new shape (some runtimes compile for it then), the device being opened, data being loaded,
// a warm-up run. The host shows the step under way while the test prepares, so that a first run on
// a device, which compiles for minutes, is seen to advance, and never a step that has ended.
struct PreparationStep
{
    enum class Kind
    {
        NONE,
        PROGRAM_BUILD,
        KERNEL_COMPILE,
        DEVICE_OPEN,
        DATA_LOAD,
        WARM_UP,
    };

    Kind kind = Kind::NONE;
    // The run's steps so far, this one included.
    int number = 0;
    // What the step works on: the program's main source file, the kernel, the device, the data,
    // the part warmed up; may be empty.
    std::string name;
};

// The steps of a run's preparation, each begun and ended, from any thread: a kernel's compile
// ends in the runtime's thread, possibly after the run has gone (hence shared).
class PreparationSteps
{
public:
    // Counts the step, from 1; returns its number.
    int begin(PreparationStep::Kind kind, const std::string& name);
    // The step of that number ends; once is enough, an unknown number does nothing.
    void end(int number);
    // The step under way; kind NONE when none is. The runtime compiles a queue's launches in their
    // order, so of the kernel compiles begun and not ended the first is under way; of it and the
    // other steps not ended, the one begun last.
    PreparationStep underWay() const;

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    // In the order they began.
    std::vector<PreparationStep> open_;
};

// What one test run hands to every reader, writer, node, queue and loader of its data: the read
// and write folders (each opened once), the budget of memory the data may make the run keep, the
// flag that cancels the run and the allowance of its log. The OpenCL test base makes one per run.
class RunContext
{
public:
    // No folders and no cancel flag: a reader run alone, by a tool or a test.
    RunContext();
    explicit RunContext(const std::atomic<bool>* cancelFlag);
    RunContext(const std::string& readPath, const std::string& writePath,
               const std::atomic<bool>* cancelFlag);
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    const zu::DataFolder& readFolder() const { return readFolder_; }
    const zu::DataFolder& writeFolder() const { return writeFolder_; }
    MemoryBudget& budget() { return budget_; }
    const MemoryBudget& budget() const { return budget_; }
    MessageLog& log() { return log_; }

    bool cancelled() const { return cancelFlag_ && cancelFlag_->load(std::memory_order_relaxed); }
    // Throws RunStop (Cancelled) once the run is cancelled.
    void stopIfCancelled() const;

    // Set while the run waits for a program build of another process, which holds the kernel
    // cache's lock: the host says so while the test prepares, since the wait may last minutes.
    void setWaitingForOtherBuild(bool waiting) { waitingForOtherBuild_.store(waiting); }
    bool waitingForOtherBuild() const { return waitingForOtherBuild_.load(); }

    // The run's preparation begins a step, counted from 1, and ends it by its number. Any thread.
    int beginPreparationStep(PreparationStep::Kind kind, const std::string& name);
    void endPreparationStep(int number) { steps_->end(number); }
    // The step under way (PreparationSteps::underWay); kind NONE when none is. Any thread.
    PreparationStep preparationStep() const { return steps_->underWay(); }
    // For an end that may come after the run has gone (the runtime's, of a kernel's compile).
    std::weak_ptr<PreparationSteps> preparationSteps() const { return steps_; }

    // True the first time the run is given key, false each time after: a warning that every one
    // of the run's program builds would repeat is logged once a run.
    bool firstTime(const std::string& key);

private:
    const std::atomic<bool>* cancelFlag_ = nullptr;
    std::atomic<bool> waitingForOtherBuild_{false};
    zu::DataFolder readFolder_;
    zu::DataFolder writeFolder_;
    MemoryBudget budget_;
    MessageLog log_;
    std::mutex keysMutex_;
    std::set<std::string> keysGiven_;
    std::shared_ptr<PreparationSteps> steps_ = std::make_shared<PreparationSteps>();
};

// A step of the run's preparation from here to the end of the scope, or to end(), whatever
// leaves the scope.
class PreparationScope
{
public:
    PreparationScope(RunContext& run, PreparationStep::Kind kind, const std::string& name)
        : run_(&run), number_(run.beginPreparationStep(kind, name))
    {
    }
    ~PreparationScope() { end(); }
    PreparationScope(const PreparationScope&) = delete;
    PreparationScope& operator=(const PreparationScope&) = delete;

    void end() { run_->endPreparationStep(number_); }

private:
    RunContext* run_;
    int number_;
};

} // namespace QXE
