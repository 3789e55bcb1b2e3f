/*
 * Runs one child process from its start to its reaped end. The constructor picks a start() by what
 * it is given, and once there is a pid, watch() sets a watchdog on its group. nextStatus() takes
 * one change at a time and notes in hung_ whether a watchdog fired. end() reads the pipes, repeats
 * nextStatus() until the process is gone and has describe() fill end_; ended_ makes later calls
 * return that same record.
 */
#include "zu/testing/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace zutest
{

namespace
{

// In the child: runs work and exits with what it returns, or tells what it threw.
[[noreturn]] void runChild(const ChildWork& work, const ParentEnds& parent, int thrown)
{
    try
    {
        // _exit also leaves alone the stdio buffers copied at the fork, whose text would otherwise
        // be written twice.
        _exit(work(parent));
    }
    catch (const std::exception& error)
    {
        detail::writeAll(thrown, error.what());
    }
    catch (...)
    {
        detail::writeAll(thrown, "an exception that is no std::exception");
    }
    // An exception with an empty what() sends nothing, so its end reads as EXITED with this
    // status, not THREW.
    _exit(EXIT_FAILURE);
}

} // namespace

ChildProcess::ChildProcess(Run run, std::chrono::seconds watchdog) : watchdogTime_(watchdog)
{
    std::visit([this](const auto& what) { start(what); }, run.what_);
}

ChildProcess::~ChildProcess()
{
    // Killed first, since end() would otherwise wait for a serving child until its watchdog fires.
    if (running())
        kill();
    end();
}

void ChildProcess::start(const ChildWork& work)
{
    // A reason here refuses the fork: pid() stays not positive, and end() hands back NOT_STARTED
    // with it.
    end_.why = detail::threadsRunning();
    if (end_.why.empty())
        forkChild([&work](const ParentEnds& parent, int thrown) { runChild(work, parent, thrown); },
                  detail::StartedChild::Group::OWN);
}

void ChildProcess::start(const SafeCallsOnly& work)
{
    forkChild([&work](const ParentEnds& parent, int thrown) { runChild(work.child, parent, thrown); },
              detail::StartedChild::Group::OWN);
}

void ChildProcess::start(const Program& program)
{
    if (program.arguments.empty())
    {
        end_.why = "no program";
        return;
    }
    const detail::ProgramStart programStart(program);
    if (program.output == Program::Output::KEPT && program.terminal.empty())
        kept_ = std::make_unique<KeptOutput>();
    forkChild([&programStart](const ParentEnds& parent, int thrown) { programStart.run(parent, thrown); },
              program.terminal.empty() ? detail::StartedChild::Group::OWN
                                       : detail::StartedChild::Group::SESSION);
    if (pid() > 0)
        tellIfNotStarted(program.arguments.front());
    // Asked again because tellIfNotStarted() may have forgotten the process.
    if (pid() > 0 && kept_)
        kept_->start(process_.said());
}

// Its end is told as a child's; it is told nothing, and says nothing here.
void ChildProcess::start(const Adopted& daemon)
{
    process_.adopt(daemon.pid);
    if (pid() > 0)
        watch();
}

void ChildProcess::forkChild(const detail::StartedChild::InChild& inChild, detail::StartedChild::Group group)
{
    end_.why = process_.start(inChild, group);
    if (pid() > 0)
        watch();
}

// The start of a program: its error when it could not start comes before the pipe's end, which its
// start closes. Then it is waited for at once and did not start.
void ChildProcess::tellIfNotStarted(const std::string& path)
{
    int error = 0;
    const std::string sent = detail::readAll(process_.thrown());
    // Only a whole int is an error number; nothing sent means that the program started.
    if (sent.size() != sizeof error)
        return;
    std::memcpy(&error, sent.data(), sizeof error);
    while (running() && nextStatus() >= 0)
    {
    }
    ended_ = true;
    process_.forget();
    end_.why = "cannot start " + path + ": " + std::strerror(error);
}

std::string ChildProcess::nextLine() const
{
    return process_.said() >= 0 ? detail::readLine(process_.said()) : "";
}

int ChildProcess::nextStatus()
{
    bool ends = false;
    if (!process_.awaitChange(ends))
        return -1;
    // ended() is false when the watchdog had fired. firedBefore_ stands second so that ended() is
    // called, and the watchdog stopped, whatever it holds.
    if (ends)
        hung_ = !watchdog_->ended() || firedBefore_;
    return process_.take();
}

void ChildProcess::kill() const
{
    if (running())
        detail::StartedChild::killGroup(pid());
}

void ChildProcess::watchFromNow(std::chrono::seconds time)
{
    if (!running())
        return;
    firedBefore_ = !watchdog_->ended() || firedBefore_;
    watchdogTime_ = time;
    watch();
}

const ChildEnd& ChildProcess::end()
{
    if (pid() <= 0 || ended_)
        return end_;
    ended_ = true;
    // A child that reads its input to the end would otherwise wait for more while this process
    // waits for its output.
    process_.closeTold();
    const int said = process_.said();
    // Read before the wait: a child that fills the pipe blocks in its write and could not exit.
    if (said >= 0 && !kept_)
        end_.said = detail::readAll(said);
    while (running() && nextStatus() >= 0)
    {
    }
    // A child it started may hold the pipe: what came before the end is all there is.
    if (kept_)
    {
        kept_->finish();
        end_.said = kept_->text();
    }
    else if (said >= 0)
        end_.said += detail::readWaiting(said);
    const std::string threw = process_.thrown() >= 0 ? detail::readWaiting(process_.thrown()) : std::string();
    describe(threw);
    return end_;
}

void ChildProcess::watch()
{
    const pid_t led = pid();
    // The id is captured by value, so the kill needs nothing of this object.
    watchdog_ = std::make_unique<Watchdog>(watchdogTime_, [led] { detail::StartedChild::killGroup(led); });
}

void ChildProcess::describe(const std::string& threw)
{
    if (!process_.reaped())
    {
        end_.why = std::string("the wait for it failed: ") + std::strerror(errno);
        watchdog_->ended();
        return;
    }
    // A hang outranks an exception's text, and that text outranks the exit status.
    if (!hung_ && !threw.empty())
    {
        end_.how = ChildEnd::THREW;
        end_.why = "threw: " + threw;
    }
    else
        detail::describeEnd(end_, process_.endStatus(), hung_, watchdogTime_);
}

} // namespace zutest
