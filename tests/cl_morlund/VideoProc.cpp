#include "tests/cl_morlund/VideoProc.h"

#include "cvx/MeasuredRegion.h"
#include "cvx/Timer.h"
#include "cvx/cl/Buffer.h"
#include "cvx/gl/ScreenRenderer.h"
#include "cvx/media/Image.h"
#include "tests/cl_morlund/AnimationNodes.h"
#include "tests/cl_morlund/Commands.h"
#include "tests/cl_morlund/DataFolder.h"
#include "tests/cl_morlund/GaussFilterNode.h"
#include "tests/cl_morlund/ImageFilterNodes.h"
#include "tests/cl_morlund/ImageNodeCreators.h"
#include "tests/cl_morlund/LaunchShapes.h"
#include "tests/cl_morlund/OClEnvironment.h"
#include "tests/cl_morlund/ScriptSession.h"
#include "tests/cl_morlund/TransformNode.h"
#include "tests/cl_morlund/VideoNode.h"
#include "tests/cl_morlund/WorkQueue.h"

#include <GL/gl.h>
#include <atomic>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{

std::runtime_error sceneError(const char* variable, const char* wanted)
{
    return std::runtime_error(std::string("Scene variable $") + variable + " must hold " + wanted);
}

// A script execution ended by the cancel flag: the test stops where it stands, without a result.
struct RunCancelled
{
};

// A bound met outside a script execution (the budget, while the graph records its work) fails the
// test with its text; a cancel ends it without a result.
void endRun(const ExecutionStop& stop)
{
    if (stop.end != ExecutionEnd::Cancelled)
        throw std::runtime_error(stop.text);
}

// The scene's text read in pieces, each charged to the run's budget before it is kept (twice: the
// text may double as it grows); a cancel ends the read.
std::string readScene(std::istream& file, QXE::MemoryCharge& charge, const QXE::RunContext& run)
{
    std::string text;
    std::vector<char> piece(64 * 1024);
    while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0)
    {
        if (run.cancelled())
            throw RunCancelled();
        const auto count = static_cast<size_t>(file.gcount());
        charge.add(2 * count, "the scene's text");
        text.append(piece.data(), count);
    }
    return text;
}

} // namespace

VideoProc::VideoProc() = default;
VideoProc::~VideoProc() = default;

bool VideoProc::isPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    for (const char c : name)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

bool VideoProc::appInitialize()
{
    try
    {
        initializeScene();
    }
    catch (const RunCancelled&)
    {
    }
    catch (const ExecutionStop& stop)
    {
        endRun(stop);
    }
    return true;
}

void VideoProc::initializeScene()
{
    OClEnvironment::create(contexts(), runContext());
    OClEnvironment::instance()->addQueue(false);

    // The scene is read and checked before the programs build, so a scene that fails costs none of
    // them. Its script only records picture uploads on queue 0, which run before the timing.
    registry = std::make_unique<CommandRegistry>();
    registerSceneCommands(*registry);
    session = std::make_unique<ScriptSession>(registry.get(), &runContext());
    runScene();
    takeSceneVariables();
    const int queueCount = sceneNumber("queueCount");
    // Each queue is a device command queue: a scene asks for a few.
    if (queueCount > maxQueueCount)
        throw sceneError("queueCount", ("at most " + std::to_string(maxQueueCount) + " queues").c_str());

    buildPrograms();
    if (warmup())
    {
        OClEnvironment::instance()->addQueue(true);
        if (!GaussFilterNode::tuneLocalSizes())
            throw RunCancelled();
    }
    while (OClEnvironment::instance()->queueCount() < queueCount)
        OClEnvironment::instance()->addQueue(false);

    cvx::cl::Image2D* result = resultAttribute->image();
    // Besides the device image, the read-back copy and the renderer's texture keep about eight
    // copies of the result image in host memory (measured: nine times its size in all).
    resultCopies_ = QXE::MemoryCharge(&runContext().budget());
    resultCopies_.add(8ull * result->width() * result->height() * 4, "the host copies of resultImage");
    resultPixels =
        std::make_unique<cvx::Image>(static_cast<unsigned int>(result->width()),
                                     static_cast<unsigned int>(result->height()), cvx::Image::RGBA);
    renderer = std::make_unique<cvx::gl::ScreenRenderer>();
    renderer->setDump(descriptor().test_id, descriptor().env.write_path, dump());
    renderer->init(static_cast<int>(result->width()), static_cast<int>(result->height()), 1, 1, GL_RGBA,
                   GL_UNSIGNED_BYTE);
}

void VideoProc::buildPrograms()
{
    const ProgramPaths paths{descriptor().env.read_path, descriptor().env.write_path, binary()};
    void (*const builds[])(const ProgramPaths&) = {
        &TransformNode::buildProgram,      &MixNode::buildProgram,          &MaskNode::buildProgram,
        &buildInvertColorProgram,          &ConvertColorNode::buildProgram, &GaussFilterNode::buildPrograms,
        &TargetMatchingNode::buildProgram, &MosaicNode::buildProgram,       &VideoNode::buildProgram,
    };
    // On a busy machine the builds take seconds: a cancel is heard between them.
    for (const auto build : builds)
    {
        if (cancelled)
            throw RunCancelled();
        build(paths);
    }
}

void VideoProc::runScene()
{
    const std::string scene = descriptor().rawConfigString("scene");
    // The descriptor may come from the user's config folder: the setting names a file, no path.
    if (!isPlainFileName(scene))
        throw std::runtime_error("Scene name '" + scene + "' is not a plain file name");
    std::unique_ptr<std::istream> file =
        openDataFile(runContext().readFolder().below(sceneFolder), scene, "scene");
    QXE::MemoryCharge charge(&runContext().budget());
    execute(readScene(*file, charge, runContext()));
    if (!session->dataFileError.empty())
        throw std::runtime_error(session->dataFileError);
}

std::vector<Variant> VideoProc::execute(const std::string& text)
{
    std::vector<Variant> values = session->execute(text.c_str());
    if (session->lastEnd == ExecutionEnd::Cancelled)
        throw RunCancelled();
    if (session->lastEnd == ExecutionEnd::LimitReached)
        throw std::runtime_error(session->stopText);
    return values;
}

Node* VideoProc::sceneNode(const char* variable)
{
    if (session->variable(variable).empty())
        throw std::runtime_error(std::string("Scene variable $") + variable + " is not set");
    const std::vector<Variant> values = execute(std::string("$") + variable);
    Node* const* node = values.empty() ? nullptr : values.front().get<Node*>();
    if (!node || !*node)
        throw sceneError(variable, "a node");
    return *node;
}

int VideoProc::sceneNumber(const char* variable)
{
    if (session->variable(variable).empty())
        throw std::runtime_error(std::string("Scene variable $") + variable + " is not set");
    const std::vector<Variant> values = execute(std::string("$") + variable);
    if (values.empty() || !(values.front().is<int>() || values.front().is<float>()))
        throw sceneError(variable, "an int or a float");
    return values.front().toInt();
}

void VideoProc::takeSceneVariables()
{
    auto attributeOf = [this](const char* variable) -> NodeAttribute*
    {
        if (session->variable(variable).empty())
            throw std::runtime_error(std::string("Scene variable $") + variable + " is not set");
        const std::vector<Variant> values = execute(std::string("$") + variable);
        NodeAttribute* const* attribute = values.empty() ? nullptr : values.front().get<NodeAttribute*>();
        return attribute ? *attribute : nullptr;
    };
    frameAttribute = dynamic_cast<ValueAttribute<float>*>(attributeOf("frameId"));
    if (!frameAttribute)
        throw sceneError("frameId", "a float value attribute");
    resultAttribute = dynamic_cast<ImageAttribute*>(attributeOf("resultImage"));
    if (!resultAttribute || !resultAttribute->image())
        throw sceneError("resultImage", "an image attribute");

    if (session->variable("preFrame").empty())
        throw std::runtime_error("Scene variable $preFrame is not set");
    const std::vector<Variant> preFrame = execute("$preFrame");
    ScriptFunction* const* function = preFrame.empty() ? nullptr : preFrame.front().get<ScriptFunction*>();
    preFrameFunction = function ? *function : nullptr;
}

bool VideoProc::appRun()
{
    // Cancelled while the scene was being set up: nothing to run.
    if (cancelled)
        return true;
    try
    {
        runFrames();
    }
    catch (const RunCancelled&)
    {
    }
    catch (const ExecutionStop& stop)
    {
        endRun(stop);
    }
    return true;
}

void VideoProc::runFrames()
{
    const int width = descriptor().env.width;
    const int height = descriptor().env.height;
    const int frameCount = sceneNumber("frameCount");
    const int passCount = sceneNumber("passCount");
    if (session->variable("passId").empty())
        throw std::runtime_error("Scene variable $passId is not set");
    const std::vector<Variant> passValues = execute("$passId");
    NodeAttribute* const* passHeld = passValues.empty() ? nullptr : passValues.front().get<NodeAttribute*>();
    auto* passAttribute = passHeld ? dynamic_cast<ValueAttribute<int>*>(*passHeld) : nullptr;
    if (!passAttribute)
        throw sceneError("passId", "an int value attribute");
    if (!session->variable("prePass").is<ScriptFunction*>())
        throw sceneError("prePass", "a function");

    rehearseLaunches(frameCount, passCount, *passAttribute);
    if (cancelled)
        return;
    cvx::measuredRegionStarts();
    cvx::Timer computeTimer;
    for (int frame = 0; frame < frameCount; ++frame)
    {
        if (cancelled)
            return;
        if (preFrameFunction)
            execute("#call $preFrame");
        for (int pass = 0; pass < passCount; ++pass)
        {
            // A scene may ask for many passes: a cancel must not wait for the frame's end.
            if (cancelled)
                return;
            runPass(frame, pass, *passAttribute);
            shapes_.addRecorded(*OClEnvironment::instance());
            computeTimer.start();
            const bool complete = flushQueues();
            computeTimer.stop();
            if (!complete)
                throw RunCancelled();
        }
        showResult(width, height);
        setProgress(static_cast<float>(frame) / static_cast<float>(frameCount));
    }
    if (cancelled)
        return;

    tfw::TestResult& result = contextResult(0);
    const float milliseconds = static_cast<float>(static_cast<uint32_t>(computeTimer.elapsedMs()));
    result.score = static_cast<float>(frameCount) * 1000.0f / milliseconds;
    result.unit = "frames/sec";
    result.compute_result.iteration_count = frameCount;
}

void VideoProc::rehearseLaunches(int frameCount, int passCount, ValueAttribute<int>& passAttribute)
{
    // The pictures the scene recorded while it was set up are uploaded before the timing.
    if (!flushQueues())
        throw RunCancelled();
    // The runtime compiles a kernel for each new launch shape at its first enqueue, and a scene
    // may change sizes from frame to frame: the whole run is walked once, and each pass that shows
    // a new shape runs untimed.
    struct Rehearsal
    {
        Rehearsal() { VideoNode::rehearsal = true; }
        ~Rehearsal() { VideoNode::rehearsal = false; }
    } rehearsal;
    OClEnvironment& environment = *OClEnvironment::instance();
    for (int frame = 0; frame < frameCount && !cancelled; ++frame)
    {
        if (preFrameFunction)
            execute("#call $preFrame");
        for (int pass = 0; pass < passCount && !cancelled; ++pass)
        {
            runPass(frame, pass, passAttribute);
            if (shapes_.addRecorded(environment) && !flushQueues())
                throw RunCancelled();
            for (int q = 0; q < environment.queueCount(); ++q)
                environment.queue(q)->clear();
        }
    }
}

void VideoProc::runPass(int frame, int pass, ValueAttribute<int>& passAttribute)
{
    passAttribute.value = pass;
    execute("#call $prePass");
    rootNode = sceneNode("rootNode");
    frameAttribute->value = static_cast<float>(frame);
    rootNode->evaluate(&runContext());
}

bool VideoProc::flushQueues()
{
    OClEnvironment& environment = *OClEnvironment::instance();
    for (int q = 0; q < environment.queueCount(); ++q)
        environment.queue(q)->flush();
    // Once one drain hears the cancel the others wait no more either.
    bool complete = true;
    for (int q = 0; q < environment.queueCount(); ++q)
        complete = complete && environment.queue(q)->drain();
    for (int q = 0; q < environment.queueCount(); ++q)
        environment.queue(q)->clear();
    // Work that failed to enqueue never ran: scoring it would report a speed that was not measured.
    for (int q = 0; q < environment.queueCount(); ++q)
        environment.queue(q)->throwIfFailed();
    return complete;
}

void VideoProc::showResult(int width, int height)
{
    OClQueue& queue = *OClEnvironment::instance()->queue(0);
    queue.record<OClReadImage2D>(resultAttribute->image(), resultPixels->pixels.data(), false);
    queue.flush();
    const bool complete = queue.drain();
    queue.clear();
    queue.throwIfFailed();
    if (!complete)
        throw RunCancelled();
    renderer->updateTile(0, 0, resultPixels->pixels.data());
    renderer->render(width, height);
    if (gfxContext)
        gfxContext->swapBuffers();
}

bool VideoProc::appFinish()
{
    // The nodes and the result copy hold host bytes that commands left by a cancel may still use.
    if (OClEnvironment* environment = OClEnvironment::instance())
        for (int q = 0; q < environment->queueCount(); ++q)
            environment->queue(q)->settle();
    session.reset();
    resultPixels.reset();
    registry.reset();
    renderer.reset();
    resultCopies_.releaseAll();
    OClEnvironment::destroy();
    preFrameFunction = nullptr;
    rootNode = nullptr;
    frameAttribute = nullptr;
    resultAttribute = nullptr;
    return true;
}
