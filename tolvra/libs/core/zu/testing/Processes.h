#pragma once

// The tests' processes, one include for a case: a ChildProcess (ChildProcess.h) runs work forked, a
// Program (Program.h) or an adopted daemon under its watchdog and tells how it ended (ChildEnd.h); a
// HeldProcess (HeldProcess.h) holds a writer in the middle of its work. Beside them in the library
// zu_testing: a program in a terminal (Terminal.h), a shell command (Command.h) and the test
// program's parts (ProgramParts.h).
#include "zu/testing/ChildProcess.h"
#include "zu/testing/HeldProcess.h"
