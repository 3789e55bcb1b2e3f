#pragma once

#include "zu/testing/ChildProcess.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace zutest
{

// The id of a process that has ended, as a killed writer's: a child of this one, waited for. No
// process has it until the kernel's ids come round again.
pid_t endedProcess();

// A process that runs begin, says it is ready and holds until finish() lets it run end, whose text
// finish() returns: a writer caught in the middle of its work, beside this process (THIS_NAMESPACE)
// or in a pid namespace of its own (OWN_PID_NAMESPACE), as a client in a container or a Flatpak
// sandbox beside the desktop shares the home but not the process ids. There its id is one that no
// process has here (a process of this one that has ended), so an id in a name it makes tells this
// one nothing. Where no pid namespace can be made (neither the right to make one nor a user
// namespace to make it in), unavailable() says why and nothing runs.
class HeldProcess
{
public:
    enum class Ids
    {
        THIS_NAMESPACE,
        OWN_PID_NAMESPACE,
    };

    HeldProcess(Ids ids, const std::function<void()>& begin, const std::function<std::string()>& end);
    ~HeldProcess() { finish(); }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    // Empty while it runs; why not otherwise.
    const std::string& unavailable() const { return unavailable_; }

    // Lets it run end and waits for it; what end returned.
    std::string finish();

private:
    ChildProcess process_;
    std::string unavailable_;
};

} // namespace zutest
