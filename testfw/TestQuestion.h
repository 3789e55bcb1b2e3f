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
    };

    Kind kind;
};

} // namespace tfw
