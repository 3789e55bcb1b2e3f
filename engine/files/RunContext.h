#pragma once

#include "engine/files/MemoryBudget.h"
#include "engine/files/RunStop.h"
#include "zu/ConfinedOpen.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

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

// A step of a run's preparation that may compile for a while: a program build, or a kernel's first
// launch in a new shape, which some runtimes compile for then. The host shows the latest while the
// test prepares, so that a first run on a device, which compiles for minutes, is seen to advance.
struct PreparationStep
{
    enum class Kind
    {
        NONE,
        PROGRAM_BUILD,
        KERNEL_COMPILE,
    };

    Kind kind = Kind::NONE;
    // The run's steps so far, this one included.
    int number = 0;
    // The program's main source file, or the kernel.
    std::string name;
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

    // The run's preparation begins a step; the steps are counted from 1. Any thread.
    void beginPreparationStep(PreparationStep::Kind kind, const std::string& name);
    // The step begun last; kind NONE before the first. Any thread.
    PreparationStep preparationStep() const;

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
    mutable std::mutex stepMutex_;
    PreparationStep step_;
};

} // namespace QXE
