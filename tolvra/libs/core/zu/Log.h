#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zu
{
namespace log
{

enum Level
{
    ANY = 0,
    TRACE = 1,
    DEBUG = 2,
    INFO = 3,
    WARN = 4,
    ERROR = 5,
    FATAL = 6,
    NONE = 7
};

const char* levelName(int level);

// One message on its way to the sinks; the formatted line is built on first request.
class Message
{
public:
    Message(const char* text, Level level);
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    const char* formatted() const;

    const char* text;
    Level level;
    mutable std::string* formattedLine = nullptr;
};

class Sink
{
public:
    virtual ~Sink() = default;
    virtual void write(const Message& message) = 0;

    Level minLevel = ANY;
};

// The module's sink registry. Sinks are registered at start-up only.
struct SinkList
{
    SinkList();
    ~SinkList();
    SinkList(const SinkList&) = delete;
    SinkList& operator=(const SinkList&) = delete;

    std::vector<Sink*> sinks;
    std::mutex* mutex;
};

SinkList* sinks();
void dispatch(SinkList* list, Level level, const char* text);
// Drops messages below INFO; the plug-ins log through it.
void report(SinkList* list, Level level, const char* text);

inline void dispatch(Level level, const std::string& text)
{
    dispatch(sinks(), level, text.c_str());
}
inline void report(Level level, const std::string& text)
{
    report(sinks(), level, text.c_str());
}

} // namespace log

// Prints each message on standard output.
class LogSinkPrintf : public log::Sink
{
public:
    void write(const log::Message& message) override;
};

} // namespace zu
