#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>

namespace zutest
{

// For tests of a read that the system fails midway, as a failing disk does: while it lives, every
// read of the file fails in the kernel with EPERM (a fanotify listener of this process denies it),
// while the file still opens, is sized, renamed and removed as any other. Every process's reads
// fail, so the file is the test's own (a link at its name is watched itself, never followed).
// Watching needs the right to (CAP_SYS_ADMIN): without it active() is false and why() says so.
class FailingReads
{
public:
    explicit FailingReads(const std::filesystem::path& file)
    {
        listener_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (listener_ < 0)
        {
            why_ = std::string("cannot watch reads: ") + std::strerror(errno);
            return;
        }
        if (fanotify_mark(listener_, FAN_MARK_ADD | FAN_MARK_DONT_FOLLOW, FAN_ACCESS_PERM, AT_FDCWD,
                          file.c_str()) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0)
        {
            why_ = "cannot watch reads of " + file.string() + ": " + std::strerror(errno);
            close(listener_);
            listener_ = -1;
            return;
        }
        denier_ = std::thread([this] { denyReads(); });
    }

    // The reads waiting for an answer, if any, are let through as the listener closes.
    ~FailingReads()
    {
        if (denier_.joinable())
        {
            const char stop = 0;
            (void)!write(stop_[1], &stop, 1);
            denier_.join();
        }
        for (const int descriptor : {listener_, stop_[0], stop_[1]})
            if (descriptor >= 0)
                close(descriptor);
    }
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

    bool active() const { return listener_ >= 0; }
    const std::string& why() const { return why_; }

private:
    void denyReads()
    {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        alignas(fanotify_event_metadata) char events[4096];
        for (;;)
        {
            if (poll(watched, 2, -1) < 0 && errno != EINTR)
                return;
            if (watched[1].revents != 0)
                return;
            if ((watched[0].revents & POLLIN) == 0)
                continue;
            ssize_t left = read(listener_, events, sizeof events);
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(events); FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left))
            {
                if (event->fd < 0)
                    continue;
                const fanotify_response answer{event->fd, FAN_DENY};
                (void)!write(listener_, &answer, sizeof answer);
                close(event->fd);
            }
        }
    }

    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::string why_;
    std::thread denier_;
};

} // namespace zutest
