#pragma once

namespace tfw
{

// A question the host asks a running test by handing it to TestBase::handleObject, from the GUI
// thread at any time; the result is the answer. A test that does not know the question answers
// false, as the base does. One int wide, so that host and plug-in read it alike.
struct TestQuestion
{
    enum Kind : int
    {
        // Does the test wait for a program build of another process, which holds the kernel cache?
        WaitingForOtherBuild = 1,
        // What is the test's preparation doing now? Asked as a PreparationQuestion.
        PreparationStep = 2,
    };

    Kind kind;
};

// The question of kind PreparationStep, with where its answer goes: the step of the test's
// preparation under way (a program build, a kernel's compile for a new launch shape, the device
// being opened, data being loaded, a warm-up run), counted from 1 across kinds. True when one is
// under way; a step that has ended is never told. Plain fields only, so that host and plug-in read
// it alike.
struct PreparationQuestion
{
    struct Answer
    {
        enum Step : int
        {
            None = 0,
            ProgramBuild = 1,
            KernelCompile = 2,
            DeviceOpen = 3,
            DataLoad = 4,
            WarmUp = 5,
        };

        Step step = None;
        int number = 0;
        // What the step works on (the program's main source file, the kernel, the device, the
        // data, the part warmed up), cut to fit, ended by a zero byte; may be empty.
        char name[64] = {};
    };

    TestQuestion question{TestQuestion::PreparationStep};
    Answer* answer = nullptr;
};

} // namespace tfw
