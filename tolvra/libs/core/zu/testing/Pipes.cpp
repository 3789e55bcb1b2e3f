/*
 * Moves text over the pipes between a test and its child process, with read and write calls that
 * are repeated when a signal interrupts them. To a reader, a failure and the end of the pipe look
 * alike: either just ends the text.
 */
#include "zu/testing/Pipes.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zutest
{

bool ParentEnds::say(const std::string& text) const
{
    return detail::writeAll(toParent, text);
}

std::string ParentEnds::nextLine() const
{
    return detail::readLine(fromParent);
}

namespace detail
{

bool writeAll(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string readLine(int descriptor)
{
    std::string text;
    char c;
    for (;;)
    {
        // One byte at a time, so that nothing past the line's end is taken from the pipe and lost
        // to the next read.
        const ssize_t got = ::read(descriptor, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            return text;
        text += c;
    }
}

std::string readAll(int descriptor)
{
    std::string text;
    char piece[256];
    for (;;)
    {
        const ssize_t got = ::read(descriptor, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(piece, static_cast<std::size_t>(got));
    }
}

std::string readWaiting(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    // With the pipe empty, read now fails with EAGAIN instead of waiting, which ends readAll's
    // loop.
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    std::string text = readAll(descriptor);
    fcntl(descriptor, F_SETFL, flags);
    return text;
}

} // namespace detail

} // namespace zutest
