#pragma once

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>

namespace zutest
{

// For tests of what a reader does when its file changes at the moment it is opened, or when the
// system fails a read of it: the kernel holds each open (or each read) of one file until a thread
// of the gate has acted on it, through fanotify's permission events, so what the action does
// happens between the open's check and its return, every time. The action must not open the file
// itself. Holding needs CAP_SYS_ADMIN; without it unavailable() says why, for the case to skip.
class FileGate
{
public:
    enum class Event
    {
        OPEN,
        READ,
    };

    // action runs for each open or read while it waits; it answers whether that goes on (false:
    // the open or read fails with EPERM).
    FileGate(const std::filesystem::path& file, Event event, std::function<bool()> action)
        : action_(std::move(action))
    {
        group_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (group_ < 0)
        {
            reason_ = std::string("fanotify_init: ") + std::strerror(errno);
            return;
        }
        const std::uint64_t mask = event == Event::OPEN ? FAN_OPEN_PERM : FAN_ACCESS_PERM;
        // A link at the name is watched itself, never followed to a file elsewhere.
        if (fanotify_mark(group_, FAN_MARK_ADD | FAN_MARK_DONT_FOLLOW, mask, AT_FDCWD, file.c_str()) != 0)
        {
            reason_ = "fanotify_mark " + file.string() + ": " + std::strerror(errno);
            return;
        }
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0)
        {
            reason_ = std::string("eventfd: ") + std::strerror(errno);
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }

    // What waits is let go: closing the group allows every open and read it held.
    ~FileGate()
    {
        if (thread_.joinable())
        {
            const std::uint64_t one = 1;
            while (write(stop_, &one, sizeof one) < 0 && errno == EINTR)
            {
            }
            thread_.join();
        }
        if (stop_ >= 0)
            close(stop_);
        if (group_ >= 0)
            close(group_);
    }
    FileGate(const FileGate&) = delete;
    FileGate& operator=(const FileGate&) = delete;

    // Empty when the gate holds the file.
    const std::string& unavailable() const { return reason_; }
    // The opens or reads held so far.
    int held() const { return held_; }

private:
    void serve()
    {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;)
        {
            pollfd ends[] = {{group_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(ends, 2, -1) < 0 && errno != EINTR)
                return;
            if (ends[1].revents)
                return;
            if (!(ends[0].revents & POLLIN))
                continue;
            const ssize_t length = read(group_, buffer, sizeof buffer);
            if (length <= 0)
                continue;
            ssize_t left = length;
            for (auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
                 FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left))
            {
                if (event->fd < 0)
                    continue;
                ++held_;
                const fanotify_response answer{event->fd,
                                               static_cast<__u32>(action_() ? FAN_ALLOW : FAN_DENY)};
                while (write(group_, &answer, sizeof answer) < 0 && errno == EINTR)
                {
                }
                close(event->fd);
            }
        }
    }

    std::function<bool()> action_;
    int group_ = -1;
    int stop_ = -1;
    std::thread thread_;
    std::atomic<int> held_{0};
    std::string reason_;
};

} // namespace zutest
