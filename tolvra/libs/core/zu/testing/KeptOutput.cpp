/*
 * A thread polls both the descriptor and an eventfd that ends its wait, and appends what it reads
 * to text_ under lock_. After start(), text() may be called at any moment; finish() joins the
 * thread first, so that it alone reads what remains.
 */
#include "zu/testing/KeptOutput.h"

#include "zu/testing/Pipes.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zutest
{

KeptOutput::KeptOutput() : stop_(eventfd(0, EFD_CLOEXEC))
{
    if (stop_ < 0)
        throw std::runtime_error(std::string("no reader of a child's output: ") + std::strerror(errno));
}

KeptOutput::~KeptOutput()
{
    stop();
    ::close(stop_);
}

void KeptOutput::start(int descriptor)
{
    descriptor_ = descriptor;
    reader_ = std::thread([this] { read(); });
}

std::string KeptOutput::text() const
{
    std::lock_guard<std::mutex> held(lock_);
    return text_;
}

void KeptOutput::stop()
{
    if (!reader_.joinable())
        return;
    // Nothing reads the eventfd, so its count stays above zero and a stop sent before the reader
    // reaches poll still ends it.
    eventfd_write(stop_, 1);
    reader_.join();
}

void KeptOutput::finish()
{
    stop();
    if (descriptor_ < 0)
        return;
    const std::string rest = detail::readWaiting(descriptor_);
    std::lock_guard<std::mutex> held(lock_);
    text_ += rest;
}

void KeptOutput::read()
{
    pollfd waiting[] = {{descriptor_, POLLIN, 0}, {stop_, POLLIN, 0}};
    char piece[4096];
    for (;;)
    {
        if (::poll(waiting, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the descriptor: a stop wins over waiting bytes, which are left for
        // finish().
        if (waiting[1].revents != 0)
            return;
        const ssize_t got = ::read(descriptor_, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        std::lock_guard<std::mutex> held(lock_);
        text_.append(piece, static_cast<std::size_t>(got));
    }
}

} // namespace zutest
