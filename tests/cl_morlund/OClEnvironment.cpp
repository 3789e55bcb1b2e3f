#include "OClEnvironment.h"

#include "WorkQueue.h"
#include "cvx/cl/Context.h"
#include "cvx/cl/Program.h"

namespace
{
std::unique_ptr<OClEnvironment>& current()
{
    static std::unique_ptr<OClEnvironment> environment;
    return environment;
}
} // namespace

void OClEnvironment::create(const cvx::cl::ContextList& contexts)
{
    if (!contexts.empty())
        create(*contexts.front());
}

void OClEnvironment::create(cvx::cl::Context& context)
{
    if (!current())
        current().reset(new OClEnvironment(context));
}

void OClEnvironment::destroy()
{
    current().reset();
}

OClEnvironment* OClEnvironment::instance()
{
    return current().get();
}

OClEnvironment::OClEnvironment(cvx::cl::Context& context) : context_(&context) {}

OClEnvironment::~OClEnvironment()
{
    while (!programs_.empty())
        programs_.pop_back();
    while (!queues_.empty())
        queues_.pop_back();
}

OClQueue* OClEnvironment::addQueue(bool profiling)
{
    queues_.push_back(std::make_unique<OClQueue>(*context_, profiling));
    return queues_.back().get();
}

OClQueue* OClEnvironment::queue(int index) const
{
    if (index < 0 || index >= queueCount())
        return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

cvx::cl::Program* OClEnvironment::addProgram(std::unique_ptr<cvx::cl::Program> program)
{
    programs_.push_back(std::move(program));
    return programs_.back().get();
}
