#pragma once

// The tests' processes, one include for a case: a ChildProcess (ChildProcess.h) runs work forked,
// a Program (Program.h) or an adopted daemon under its watchdog and tells how it ended (ChildEnd.h);
// a HeldProcess (HeldProcess.h) holds a writer in the middle of its work. The library zu_testing
// holds them, and a program started as a user starts it in a terminal (Terminal.h), a shell
// command (Command.h) and the test program started again to run one of its parts (ProgramParts.h).
#include "zu/testing/ChildProcess.h"
#include "zu/testing/HeldProcess.h"
