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
        // What does the test's preparation compile now? Asked as a PreparationQuestion.
        PreparationStep = 2,
    };

    Kind kind;
};

// The question of kind PreparationStep, with where its answer goes: the step of the test's
// preparation begun last, a program build or a kernel's compile for a new launch shape, counted
// from 1. True when there is one to tell. Plain fields only, so that host and plug-in read it alike.
struct PreparationQuestion
{
    struct Answer
    {
        enum Step : int
        {
            None = 0,
            ProgramBuild = 1,
            KernelCompile = 2,
        };

        Step step = None;
        int number = 0;
        // The program's main source file or the kernel, cut to fit, ended by a zero byte.
        char name[64] = {};
    };

    TestQuestion question{TestQuestion::PreparationStep};
    Answer* answer = nullptr;
};

} // namespace tfw
