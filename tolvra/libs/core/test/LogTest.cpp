/*
 * Sends messages through the log and compares, line for line, what comes out. Cases build a list
 * of sinks on the stack and pass it to dispatch or report, and the recording sink keeps each
 * message as formatted for comparison. The last case uses the list the library itself provides and
 * captures standard output instead.
 */
#include "zu/Log.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

class RecordingSink : public zu::log::Sink
{
public:
    void write(const zu::log::Message& m) override { lines.push_back(m.formatted()); }
    std::vector<std::string> lines;
};

TEST(Log, LevelNames)
{
    // The values 8 and -1 lie just past either end of the named levels and must both give UNKNW.
    // INFO and WARN carry a trailing space that fills them to five characters.
    const std::vector<std::pair<int, const char*>> names = {
        {0, "ANY"},   {1, "TRACE"}, {2, "DEBUG"}, {3, "INFO "}, {4, "WARN "},
        {5, "ERROR"}, {6, "FATAL"}, {7, "NONE"},  {8, "UNKNW"}, {-1, "UNKNW"}};
    for (const auto& [level, name] : names)
        EXPECT_STREQ(name, zu::log::levelName(level)) << level;
}

TEST(Log, SinksReceiveMessagesAtOrAboveTheirLevel)
{
    zu::log::SinkList list;
    RecordingSink all, warnings;
    warnings.minLevel = zu::log::WARN;
    list.sinks = {&all, &warnings};

    zu::log::dispatch(&list, zu::log::INFO, "hello");
    zu::log::dispatch(&list, zu::log::ERROR, "broken");

    EXPECT_EQ((std::vector<std::string>{"[INFO ]: hello", "[ERROR]: broken"}), all.lines);
    EXPECT_EQ((std::vector<std::string>{"[ERROR]: broken"}), warnings.lines);
}

TEST(Log, EmitDropsMessagesBelowInfo)
{
    zu::log::SinkList list;
    RecordingSink sink;
    list.sinks = {&sink};
    // Unlike dispatch, report is expected to filter by itself: this case sets no minimum level on
    // the sink.
    zu::log::report(&list, zu::log::DEBUG, "quiet");
    zu::log::report(&list, zu::log::TRACE, "quiet");
    zu::log::report(&list, zu::log::INFO, "loud");
    EXPECT_EQ((std::vector<std::string>{"[INFO ]: loud"}), sink.lines);
}

TEST(Log, BuiltInSinkPrintsOneLineToStandardOutput)
{
    ASSERT_NE(nullptr, zu::log::sinks());
    ASSERT_EQ(1u, zu::log::sinks()->sinks.size());
    EXPECT_EQ(zu::log::ANY, zu::log::sinks()->sinks[0]->minLevel);

    testing::internal::CaptureStdout();
    zu::log::dispatch(zu::log::sinks(), zu::log::INFO, "text");
    zu::log::dispatch(nullptr, zu::log::WARN, "no list"); // falls back to printing
    EXPECT_EQ("[INFO ]: text\n[WARN ]: no list\n", testing::internal::GetCapturedStdout());
}

} // namespace
