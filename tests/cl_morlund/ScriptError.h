#pragma once

#include <stdexcept>
#include <string>

// A statement of the script cannot be carried out: a command, creator or handler refuses its
// arguments. The executor reports the text and reads on with the next token.
struct ScriptError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A data file a statement needs (a picture, a video) is missing or unreadable. Reported like any
// statement error, and also kept by the session: a scene without its media cannot run.
struct DataFileError : ScriptError
{
    using ScriptError::ScriptError;
};

// How an execution ended.
enum class ExecutionEnd
{
    Completed,    // every token was read
    Cancelled,    // the cancel flag was set
    LimitReached, // the script went past a bound: it would not end, or it keeps too much
};

// Ends an execution at once, wherever it is reading.
struct ExecutionStop
{
    ExecutionEnd end;
    std::string text;
};
