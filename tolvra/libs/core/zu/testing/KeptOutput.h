#pragma once

#include <mutex>
#include <string>
#include <thread>

namespace zutest
{

// What a descriptor gives, read as it comes by a thread of this process and kept, until its end
// (every writer closed it; a pseudo-terminal's other side, EIO) or until it is stopped: its writer
// never waits for a reader while this process does other work.
class KeptOutput
{
public:
    // What stops the reader is made here, before any fork; the reader starts with start().
    KeptOutput();
    ~KeptOutput();
    KeptOutput(const KeptOutput&) = delete;
    KeptOutput& operator=(const KeptOutput&) = delete;

    void start(int descriptor);
    std::string text() const;
    void stop();
    // Stops the reader and takes what the descriptor holds now, without waiting.
    void finish();

private:
    void read();

    int descriptor_ = -1;
    const int stop_;
    mutable std::mutex lock_;
    std::string text_;
    std::thread reader_;
};

} // namespace zutest
