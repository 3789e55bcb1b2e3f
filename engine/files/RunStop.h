#pragma once

#include <string>

namespace QXE
{

// How a run's step ended.
enum class RunEnd
{
    Completed,    // it did all it was asked
    Cancelled,    // the run's cancel flag was set
    LimitReached, // it went past a bound: it would not end, or it keeps too much
};

// Ends a run's step at once, wherever it stands: not an error of the step, so no handler of
// errors takes it for one.
struct RunStop
{
    RunEnd end;
    std::string text;
};

} // namespace QXE
