#pragma once

#include "engine/files/RunStop.h"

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
