/*
 * Turns a level and a text into one line and hands it to the sinks of a registry, or prints it to
 * stdout itself when there is no list or no sink in it. report drops what lies below INFO and
 * passes the rest to dispatch, which holds the list's mutex while it goes through the sinks. A
 * Message builds its line when first asked and keeps it, so sinks taking the same message share
 * one string.
 */
#include "zu/Log.h"

#include "src/LogFallback.h"

#include <cstdio>

namespace zu
{
namespace log
{

const char* levelName(int level)
{
    switch (level)
    {
    case ANY:
        return "ANY";
    case TRACE:
        return "TRACE";
    case DEBUG:
        return "DEBUG";
    case INFO:
        return "INFO ";
    case WARN:
        return "WARN ";
    case ERROR:
        return "ERROR";
    case FATAL:
        return "FATAL";
    case NONE:
        return "NONE";
    default:
        return "UNKNW";
    }
}

Message::Message(const char* text, Level level) : text(text ? text : ""), level(level) {}

Message::~Message()
{
    delete formattedLine;
}

const char* Message::formatted() const
{
    if (!formattedLine)
    {
        // For INFO and the text "ready" the line becomes "[INFO ]: ready"; the padded level names
        // keep the texts aligned.
        formattedLine = new std::string("[");
        *formattedLine += levelName(level);
        *formattedLine += "]: ";
        *formattedLine += text;
    }
    return formattedLine->c_str();
}

SinkList::SinkList() : mutex(new std::mutex) {}

SinkList::~SinkList()
{
    delete mutex;
    mutex = nullptr;
}

namespace
{
// The module's registry and its built-in printing sink, made before main.
struct Registry
{
    LogSinkPrintf printfSink;
    SinkList list;
    bool alive = true;

    Registry() { list.sinks.push_back(&printfSink); }
    ~Registry() { alive = false; }
};

Registry registry;

void printLine(const Message& message)
{
    std::fputs(message.formatted(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
} // namespace

SinkList* sinks()
{
    // Static storage starts zeroed, so alive also reads false before the registry is constructed,
    // and callers get null then too.
    return registry.alive ? &registry.list : nullptr;
}

void dispatch(SinkList* list, Level level, const char* text)
{
    Message message(text, level);
    if (list && !list->sinks.empty() && list->mutex)
    {
        std::lock_guard<std::mutex> lock(*list->mutex);
        for (Sink* sink : list->sinks)
        {
            // Each sink has its own threshold: one with minLevel WARN skips an INFO message that
            // the next sink may still write.
            if (message.level >= sink->minLevel)
                sink->write(message);
        }
        return;
    }
    const std::lock_guard<std::mutex> lock(fallbackMutex());
    printLine(message);
}

void report(SinkList* list, Level level, const char* text)
{
    if (level < INFO)
        return;
    dispatch(list, level, text);
}

} // namespace log

void LogSinkPrintf::write(const log::Message& message)
{
    std::fputs(message.formatted(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

} // namespace zu
