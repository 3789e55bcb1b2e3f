#pragma once

#include <CL/cl.h>
#include <atomic>
#include <chrono>

// Which of the watched OpenCL memory objects the runtime has destroyed. Ownership shows in
// whether an object is gone: the runtime calls back once the last holder, its own worker threads
// included, has let the object go. A reference count read in between says nothing, since the
// runtime takes and drops references of its own after a finish.
class MemObjectWatch
{
public:
    MemObjectWatch();

    // Watches the object from now on; false when the runtime refuses the callback.
    bool watch(cl_mem object);
    int watched() const { return watched_; }
    int destroyed() const { return destroyed_->load(); }
    // True once every watched object is destroyed, within the limit.
    bool waitAllDestroyed(std::chrono::milliseconds limit) const;

private:
    int watched_ = 0;
    // Lives as long as the process: the runtime may call back after the watch has gone.
    std::atomic<int>* destroyed_;
};
