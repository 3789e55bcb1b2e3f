#pragma once

#include "zu/testing/FileGate.h"

#include <filesystem>
#include <string>

namespace zutest
{

// For tests of a read that the system fails midway, as a failing disk does: while it lives, every
// read of the file fails in the kernel with EPERM (the gate denies it), while the file still opens,
// is sized, renamed and removed as any other. Every process's reads fail, so the file is the test's
// own. Without the right to watch, active() is false and why() says so.
class FailingReads
{
public:
    explicit FailingReads(const std::filesystem::path& file)
        : gate_(file, FileGate::Event::READ, [] { return false; })
    {
    }

    bool active() const { return gate_.unavailable().empty(); }
    const std::string& why() const { return gate_.unavailable(); }

private:
    FileGate gate_;
};

} // namespace zutest
