#pragma once

#include "cvx/TestBaseCL.h"
#include "engine/files/MemoryBudget.h"
#include "tests/cl_morlund/LaunchShapes.h"

#include <memory>
#include <string>
#include <vector>

namespace cvx
{
struct Image;
namespace gl
{
class ScreenRenderer;
}
} // namespace cvx

class CommandRegistry;
class ImageAttribute;
class OClEnvironment;
class Node;
class ScriptSession;
class Variant;
struct ScriptFunction;
template <typename T> class ValueAttribute;

// The video-processing test: a scene script from the data folder builds a graph of OpenCL image
// filters over a video; every pass evaluates the graph, which records device work on the work
// queues, and only the execution of that work is timed. Scores frames per second.
class VideoProc : public cvx::TestBaseCL
{
public:
    // Where scene scripts live below the read path.
    static constexpr const char* sceneFolder = "media/desktop/videoProc";
    // The most work queues a scene may ask for.
    static constexpr int maxQueueCount = 16;

    VideoProc();
    ~VideoProc() override;

    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override;

    // Only a plain file name: letters, digits, "_", "-" and "." without "..".
    static bool isPlainFileName(const std::string& name);
    // Flushes every work queue of the environment, then drains and clears each; a queue whose
    // flush met an OpenCL error fails the run with that error's text. False when the run was
    // cancelled before every queue had drained.
    static bool flushQueues(OClEnvironment& environment);

    std::unique_ptr<cvx::gl::ScreenRenderer> renderer;
    std::unique_ptr<cvx::Image> resultPixels;
    std::unique_ptr<CommandRegistry> registry;
    std::unique_ptr<ScriptSession> session;
    ScriptFunction* preFrameFunction = nullptr;
    Node* rootNode = nullptr;
    ValueAttribute<float>* frameAttribute = nullptr;
    ImageAttribute* resultAttribute = nullptr;

private:
    // The run's OpenCL objects, which its scene's nodes work in; made by appInitialize.
    std::unique_ptr<OClEnvironment> environment_;
    // Every launch shape of the run, untimed passes and timed alike.
    LaunchShapes shapes_;

    void initializeScene();
    void buildPrograms();
    void runScene();
    void takeSceneVariables();
    void runFrames();
    // Walks the run once untimed so that every launch shape it uses has run before the timing.
    void rehearseLaunches(int frameCount, int passCount, ValueAttribute<int>& passAttribute);
    void runPass(int frame, int pass, ValueAttribute<int>& passAttribute);
    void showResult(int width, int height);

    // What the host copies of the result image hold of the run's budget.
    QXE::MemoryCharge resultCopies_;

    // Executes a script text; a cancelled execution leaves the test's step through QXE::RunStop
    // (Cancelled), one that reached a bound fails the test with its text.
    std::vector<Variant> execute(const std::string& text);
    // The first value the text yields, after checking that the variable it reads is set.
    Node* sceneNode(const char* variable);
    int sceneNumber(const char* variable);
};
