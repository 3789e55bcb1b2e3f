#include "tests/support/PluginRun.h"
#include "tools/cvx_run/RunFiles.h"
#include "zu/EndSignals.h"
#include "zu/Json.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* kUsage =
    "usage: cvx_run PLUGIN.so [options]\n"
    "  --factory NAME        factory name (create_test_NAME); default: the descriptor's, else the file name\n"
    "  --descriptor FILE     descriptor JSON to start from (default: built-in defaults)\n"
    "  --data FOLDER         the test's read path (data folder)\n"
    "  --out FOLDER          the test's write path (default: the current folder)\n"
    "  --config N            device configuration index (default 0)\n"
    "  --size WxH            output size (default 1280x720)\n"
    "  --set KEY=VALUE       raw_config value; VALUE is read as JSON, else taken as text\n"
    "  --cancel-after MS     cancel the test after MS milliseconds; says on standard error when the\n"
    "                        cancel was set and how long the test took to return after it\n"
    "  --result FILE         also write the result JSON to FILE, whole or not at all\n";

// A run has nothing to save: the first end signal (Ctrl-C, Ctrl-\, a closed terminal, a kill) ends
// the process at once, by that signal, so that a calling shell sees it and a shell loop stops. Read
// here from the start on, whatever the run is doing; blocked in every thread from main's first line,
// so no handler a library installs (the OpenCL compiler's) takes one first.
[[noreturn]] void endAtTheFirstEndSignal(int descriptor)
{
    pollfd waiting = {descriptor, POLLIN, 0};
    for (;;)
    {
        if (::poll(&waiting, 1, -1) <= 0)
            continue;
        if (const int signal = zu::nextEndSignal(descriptor))
            zu::endAtOnce(signal);
    }
}

// False, saying why, when the end signals cannot be read: blocked, they would never end the run.
bool listenForTheEnd()
{
    const int descriptor = zu::endSignalFile();
    if (descriptor < 0)
    {
        std::cerr << "cvx_run: cannot read the end signals: " << std::strerror(errno) << "\n";
        return false;
    }
    std::thread(endAtTheFirstEndSignal, descriptor).detach();
    return true;
}

zu::JsonValue parseValue(const std::string& text)
{
    // Wrap in an array: the reader takes only arrays and objects at the top.
    zu::JsonValue wrapped;
    zu::JsonParseError error;
    zu::parseJson(wrapped, ("[" + text + "]").c_str(), &error);
    if (!error.failed && wrapped.isArray() && wrapped.size() == 1)
        return wrapped[size_t(0)];
    return zu::JsonValue(text);
}

std::string stem(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find('.'));
}

std::string withSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// What the command line asks for.
struct Request
{
    PluginRunOptions options;
    std::string descriptorFile;
    std::string data = ".";
    std::string out = ".";
    std::string resultFile;
    int configIndex = 0;
    zu::JsonValue raw;
};

// The options after the plug-in path; throws with a message for the user on a bad one.
Request parseArguments(int argc, char** argv)
{
    Request request;
    request.options.pluginPath = argv[1];
    request.raw.makeObject();
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        PluginRunOptions& options = request.options;
        if (arg == "--factory")
            options.factory = next();
        else if (arg == "--descriptor")
            request.descriptorFile = next();
        else if (arg == "--data")
            request.data = next();
        else if (arg == "--out")
            request.out = next();
        else if (arg == "--config")
            request.configIndex = std::stoi(next());
        else if (arg == "--size")
        {
            const std::string size = next();
            if (std::sscanf(size.c_str(), "%dx%d", &options.width, &options.height) != 2)
                throw std::runtime_error("--size takes WxH");
        }
        else if (arg == "--set")
        {
            const std::string pair = next();
            const size_t eq = pair.find('=');
            if (eq == std::string::npos || eq == 0)
                throw std::runtime_error("--set takes KEY=VALUE");
            request.raw[pair.substr(0, eq).c_str()] = parseValue(pair.substr(eq + 1));
        }
        else if (arg == "--cancel-after")
            options.cancelAfterMs = std::stoi(next());
        else if (arg == "--result")
            request.resultFile = next();
        else
            throw std::runtime_error("unknown option " + arg);
    }
    return request;
}

// The descriptor the plug-in receives, and the factory it names when none was given.
void prepareDescriptor(Request& request)
{
    PluginRunOptions& options = request.options;
    const std::string base =
        request.descriptorFile.empty() ? std::string() : cvxrun::readDescriptor(request.descriptorFile);
    const std::string testId = base.empty() ? stem(options.pluginPath) : std::string();
    options.descriptorText = makeDescriptor(base, testId, withSlash(request.data), withSlash(request.out),
                                            request.configIndex, options.width, options.height, request.raw);
    if (options.factory.empty())
    {
        zu::JsonValue descriptor;
        zu::parseJson(descriptor, options.descriptorText.c_str(), nullptr);
        options.factory = descriptor["factory_method"].string("");
    }
}

long long millisecondsBetween(std::chrono::steady_clock::time_point from,
                              std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The result as the file the user named; false, the error shown, when it could not be written.
bool keepResult(const std::string& path, const std::string& text)
{
    std::vector<std::string> removed;
    const std::string error = cvxrun::writeResult(path, text, &removed);
    for (const std::string& left : removed)
        std::cerr << "cvx_run: removed " << left << ", left by the write of a run that was ended\n";
    if (!error.empty())
        std::cerr << "cvx_run: " << error << "\n";
    return error.empty();
}

// Runs the test and prints its result JSON; the exit status says whether there was one.
int runAndReport(const Request& request, std::chrono::steady_clock::time_point started)
{
    const PluginRunOutcome outcome = runPlugin(request.options);
    if (!outcome.ran)
    {
        std::cerr << "cvx_run: " << outcome.error << "\n";
        return 1;
    }
    if (outcome.cancelSet)
        std::cerr << "cvx_run: cancel set " << millisecondsBetween(started, outcome.cancelSetAt)
                  << " ms after the start; the test returned "
                  << millisecondsBetween(outcome.cancelSetAt, outcome.returnedAt) << " ms after it\n";
    const bool kept = request.resultFile.empty() || keepResult(request.resultFile, outcome.resultText);
    std::cout << outcome.resultText << std::flush;
    return outcome.resultText.empty() || !kept ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: every thread of the run keeps them blocked for the reader.
    zu::blockEndSignals();
    const auto started = std::chrono::steady_clock::now();
    if (!listenForTheEnd())
        return 1;
    if (argc < 2 || !std::strcmp(argv[1], "--help"))
    {
        std::cerr << kUsage;
        return argc < 2 ? 2 : 0;
    }
    Request request;
    try
    {
        request = parseArguments(argc, argv);
        prepareDescriptor(request);
    }
    catch (const std::exception& e)
    {
        std::cerr << "cvx_run: " << e.what() << "\n" << kUsage;
        return 2;
    }
    return runAndReport(request, started);
}
