/*
 * Holds what the threads of one run share: a log bounded in bytes, the preparation steps still
 * open, the keys already given, and the check that turns a set cancel flag into a thrown RunStop.
 * Log, steps and keys each have their own mutex, and no method here takes two of them. Once the
 * log is closed, later messages are dropped without being counted.
 */
#include "engine/files/RunContext.h"

#include <algorithm>
#include <iostream>

namespace QXE
{

MessageLog::MessageLog(std::ostream& out, std::size_t allowance) : out_(&out), allowance_(allowance) {}

void MessageLog::write(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return;
    // The line end costs one byte, hence >=: with 4 bytes left, a text of 3 is written and one of
    // 4 is counted. written_ never passes allowance_, so the subtraction cannot wrap.
    if (text.size() >= allowance_ - written_)
    {
        ++leftOut_;
        return;
    }
    written_ += text.size() + 1;
    *out_ << text << std::endl;
}

void MessageLog::close()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    if (leftOut_ > 0)
        *out_ << leftOut_ << " more messages left out: the run's log allowance of " << allowance_
              << " bytes is spent" << std::endl;
}

std::size_t MessageLog::written() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

long long MessageLog::leftOut() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return leftOut_;
}

RunContext::RunContext() : log_(std::cout) {}

RunContext::RunContext(const std::atomic<bool>* cancelFlag) : cancelFlag_(cancelFlag), log_(std::cout) {}

RunContext::RunContext(const std::string& readPath, const std::string& writePath,
                       const std::atomic<bool>* cancelFlag)
    : cancelFlag_(cancelFlag), readFolder_(zu::DataFolder::openFolder(readPath)),
      writeFolder_(zu::DataFolder::openFolder(writePath)), log_(std::cout)
{
}

bool RunContext::firstTime(const std::string& key)
{
    const std::lock_guard<std::mutex> lock(keysMutex_);
    // Test and record are one step under the lock, so two threads giving the same key cannot both
    // get true.
    return keysGiven_.insert(key).second;
}

int PreparationSteps::begin(PreparationStep::Kind kind, const std::string& name)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    open_.push_back(PreparationStep{kind, ++count_, name});
    return count_;
}

void PreparationSteps::end(int number)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto ended = std::find_if(open_.begin(), open_.end(),
                                    [number](const PreparationStep& step) { return step.number == number; });
    if (ended != open_.end())
        open_.erase(ended);
}

PreparationStep PreparationSteps::underWay() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Later steps overwrite found, except a compile after the first open one. Compiles 1 and 2
    // give 1; a warm-up 3 begun after them gives 3. This relies on open_ staying in order of
    // beginning.
    const PreparationStep* found = nullptr;
    bool compileSeen = false;
    for (const PreparationStep& step : open_)
    {
        const bool compile = step.kind == PreparationStep::Kind::KERNEL_COMPILE;
        if (compile && compileSeen)
            continue;
        compileSeen = compileSeen || compile;
        found = &step;
    }
    return found ? *found : PreparationStep{};
}

int RunContext::beginPreparationStep(PreparationStep::Kind kind, const std::string& name)
{
    return steps_->begin(kind, name);
}

void RunContext::stopIfCancelled() const
{
    if (cancelled())
        throw RunStop{RunEnd::Cancelled, "cancelled"};
}

} // namespace QXE
