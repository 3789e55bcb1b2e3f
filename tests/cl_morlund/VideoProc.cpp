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

// The test stops where it stands, without a result.
[[noreturn]] void stopCancelled()
{
    throw QXE::RunStop{QXE::RunEnd::Cancelled, "cancelled"};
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

// A cancel, or a bound met outside a script execution (the budget, while the graph records its
// work), leaves through QXE::RunStop: the test base ends the run cancelled, or failed with the
// bound's text.
bool VideoProc::appInitialize()
{
    initializeScene();
    return true;
}

void VideoProc::initializeScene()
{
    environment_ = std::make_unique<OClEnvironment>(context(0));
    environment_->addQueue(false);

    // The scene is read and checked before the programs build, so a scene that fails costs none of
    // them. Its script only records picture uploads on queue 0, which run before the timing.
    registry = std::make_unique<CommandRegistry>();
    registerSceneCommands(*registry);
    session = std::make_unique<ScriptSession>(registry.get(), *environment_);
    runScene();
    takeSceneVariables();
    const int queueCount = sceneNumber("queueCount");
    // Each queue is a device command queue: a scene asks for a few.
    if (queueCount > maxQueueCount)
        throw sceneError("queueCount", ("at most " + std::to_string(maxQueueCount) + " queues").c_str());

    buildPrograms();
    if (warmup())
    {
        environment_->addQueue(true);
        const QXE::PreparationScope step(runContext(), QXE::PreparationStep::Kind::WARM_UP,
                                         "the Gauss filter");
        if (!GaussFilterNode::tuneLocalSizes(*environment_))
            stopCancelled();
    }
    while (environment_->queueCount() < queueCount)
        environment_->addQueue(false);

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
    renderer->init(runContext(), static_cast<int>(result->width()), static_cast<int>(result->height()), 1, 1,
                   GL_RGBA, GL_UNSIGNED_BYTE);
}

void VideoProc::buildPrograms()
{
    const ProgramSetting setting{*environment_, binary()};
    void (*const builds[])(const ProgramSetting&) = {
        &TransformNode::buildProgram,      &MixNode::buildProgram,          &MaskNode::buildProgram,
        &buildInvertColorProgram,          &ConvertColorNode::buildProgram, &GaussFilterNode::buildPrograms,
        &TargetMatchingNode::buildProgram, &MosaicNode::buildProgram,       &VideoNode::buildProgram,
    };
    // On a busy machine the builds take seconds: a cancel is heard between them.
    for (const auto build : builds)
    {
        runContext().stopIfCancelled();
        build(setting);
    }
}

void VideoProc::runScene()
{
    const std::string scene = descriptor().rawConfigString("scene");
    // The descriptor may come from the user's config folder: the setting names a file, no path.
    if (!isPlainFileName(scene))
        throw std::runtime_error("Scene name '" + scene + "' is not a plain file name");
    const QXE::HeldBytes text = readRunFile(runContext(), sceneFolder, scene, "scene");
    execute(text.bytes);
    if (!session->dataFileError.empty())
        throw std::runtime_error(session->dataFileError);
}

std::vector<Variant> VideoProc::execute(const std::string& text)
{
    std::vector<Variant> values = session->execute(text.c_str());
    if (session->lastEnd == QXE::RunEnd::Cancelled)
        stopCancelled();
    if (session->lastEnd == QXE::RunEnd::LimitReached)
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
    runFrames();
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
            shapes_.addRecorded(*environment_);
            computeTimer.start();
            const bool complete = flushQueues(*environment_);
            computeTimer.stop();
            if (!complete)
                stopCancelled();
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
    if (!flushQueues(*environment_))
        stopCancelled();
    // The runtime compiles a kernel for each new launch shape at its first enqueue, and a scene
    // may change sizes from frame to frame: the whole run is walked once, and each pass that shows
    // a new shape runs untimed.
    struct Rehearsal
    {
        Rehearsal() { VideoNode::rehearsal = true; }
        ~Rehearsal() { VideoNode::rehearsal = false; }
    } rehearsal;
    OClEnvironment& environment = *environment_;
    for (int frame = 0; frame < frameCount && !cancelled; ++frame)
    {
        if (preFrameFunction)
            execute("#call $preFrame");
        for (int pass = 0; pass < passCount && !cancelled; ++pass)
        {
            runPass(frame, pass, passAttribute);
            if (shapes_.addRecorded(environment) && !flushQueues(environment))
                stopCancelled();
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

bool VideoProc::flushQueues(OClEnvironment& environment)
{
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
    OClQueue& queue = *environment_->queue(0);
    queue.record<OClReadImage2D>(resultAttribute->image(), resultPixels->pixels.data(), false);
    queue.flush();
    const bool complete = queue.drain();
    queue.clear();
    queue.throwIfFailed();
    if (!complete)
        stopCancelled();
    renderer->updateTile(0, 0, resultPixels->pixels.data());
    renderer->render(width, height);
    if (gfxContext)
        gfxContext->swapBuffers();
}

bool VideoProc::appFinish()
{
    // The nodes and the result copy hold host bytes that commands left by a cancel may still use.
    if (environment_)
        for (int q = 0; q < environment_->queueCount(); ++q)
            environment_->queue(q)->settle();
    session.reset();
    resultPixels.reset();
    registry.reset();
    renderer.reset();
    resultCopies_.releaseAll();
    environment_.reset();
    preFrameFunction = nullptr;
    rootNode = nullptr;
    frameAttribute = nullptr;
    resultAttribute = nullptr;
    return true;
}
