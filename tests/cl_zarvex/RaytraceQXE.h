#pragma once

#include "cvx/TestBaseCL.h"
#include "cvx/Timer.h"
#include "cvx/gl/ScreenRenderer.h"
#include "tests/cl_zarvex/RaytraceScene.h"
#include "tests/cl_zarvex/RaytraceSettings.h"

#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvx
{
class CLQXESceneHandler;
}
class RaytraceQXECalculatorPathTrace;
class RaytraceQXE;

// A job and, once a worker has rendered it, its result: the frame of one animation time.
class CalculatorNotification : public Poco::Notification
{
public:
    CalculatorNotification(std::int32_t frameTimeMs, std::int32_t width, std::int32_t height);

    std::int32_t frameTimeMs;
    std::int32_t width;
    std::int32_t height;
    // The worker's accumulated compute time after this frame, in whole milliseconds.
    std::int32_t computeMs = 0;
    // 8-bit RGBA, width × height × 4 bytes.
    std::vector<std::uint8_t> pixels;
};

// Renders the jobs of the work queue on one calculator and posts them to the result queue; any
// other notification stops it.
class Worker : public Poco::Runnable
{
public:
    Worker(Poco::NotificationQueue& workQueue, Poco::NotificationQueue& resultQueue, RaytraceQXE& test,
           RaytraceQXECalculatorPathTrace& calculator);

    void run() override;

    Poco::NotificationQueue& workQueue;
    Poco::NotificationQueue& resultQueue;
    RaytraceQXE& test;
    RaytraceQXECalculatorPathTrace& calculator;
    // This worker's compute time over the whole run; never reset.
    cvx::Timer timer;

private:
    void renderJob(CalculatorNotification& job);
    // Ends the whole run as failed: the test thread gets a stop instead of a result.
    void fail(const std::string& text);
};

// Which animation time each job renders, which results are shown and when the run ends.
class FrameSchedule
{
public:
    // An iteration count below zero runs in time mode: the run ends past durationMs.
    FrameSchedule(std::uint32_t durationMs, int iterCount);

    bool timeMode() const { return iterCount < 0; }
    // Whether the run ends instead of taking the next result.
    bool ends(bool cancelled) const;

    struct Step
    {
        std::int32_t nextFrameMs;
        bool show;
    };
    // Takes one result and says which job follows it and whether the result is shown.
    Step accept(std::int32_t frameTimeMs, std::int32_t computeMs);
    float progress() const { return static_cast<float>(reference) / static_cast<float>(durationMs); }

    // A stale result restarts its worker this far past the newest scheduled time.
    static constexpr std::uint32_t staleStepMs = 15;

    std::uint32_t durationMs;
    int iterCount;
    std::uint32_t reference = 0;
    std::uint32_t lastScheduled = 0;
    int framesSent = 0;
};

// The path-tracing test: 56 s of an animated scene path-traced on every context of the chosen
// configuration, one worker per context, scored in frames per second of compute time.
class RaytraceQXE : public cvx::TestBaseCL
{
public:
    RaytraceQXE();
    ~RaytraceQXE() override;

    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override;

    // The scene bridge: counting the dynamic meshes, the skinning tables and the per-frame
    // animation and camera.
    void collectDynamicMeshes();
    void buildSkinningTables();
    void allocateTransformArrays();
    void animateScene(std::uint32_t t);
    void updateCamera(std::uint32_t t);

    // Frames per second of one worker; a compute time of 0 counts as 1 ms, so the score stays finite.
    static double framesPerSecond(std::int64_t frameCount, std::int64_t computeMs);

    std::string errorText;
    bool failed = false;
    std::uint32_t durationMs = 56000;
    // The rendered image, whatever the window; a test of something else may render a smaller one.
    std::int32_t imageWidth = 1024;
    std::int32_t imageHeight = 576;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
    std::unique_ptr<cvx::CLQXESceneHandler> sceneHandler;
    std::unique_ptr<RaytraceSceneData> sceneData;
    RaytraceCamera camera;
    RaytraceSettings settings;
    std::int32_t skyWidth = 800;
    std::int32_t skyHeight = 400;
    std::unique_ptr<cvx::gl::ScreenRenderer> renderer;
    std::vector<std::unique_ptr<RaytraceQXECalculatorPathTrace>> calculators;
    std::vector<float> skinWeightValues;
    std::vector<std::int32_t> skinJointValues;
    // Staging lists of the per-frame matrices, 16 floats each; kept so a frame allocates nothing.
    std::vector<float> jointMatrixValues;
    std::vector<float> rigidTransformValues;
    // Per skinned corner: four weights, and four joint indices into jointMatrices.
    std::vector<QXE::Vector4D> skinWeights;
    std::vector<std::array<std::int32_t, 4>> skinJoints;
    // 32 joint matrices per skinned mesh and one world matrix per rigid mesh, refreshed per frame.
    std::vector<QXE::Matrix4x4> jointMatrices;
    std::vector<QXE::Matrix4x4> rigidTransforms;
    // Held by a worker from posing the camera to uploading the matrices: the engine has no locks.
    std::mutex frameLock;

    // Called by a worker before it renders each frame, with its animation time: lets tests make a
    // worker fail. Empty in a real run.
    std::function<void(std::int32_t frameTimeMs)> frameCheck;

private:
    void poseStartCamera();
    void createRenderer();
    void loadScene();
    void createCalculators();
    // Poses every calculator at the warm-up time, tunes it when asked, and renders its first frame
    // untimed.
    void warmUp(bool tune);
    void showResult(const CalculatorNotification& result);
    // Logs each profiled calculator's device time per stage and kernel.
    void reportProfiles() const;
    void writeResults(const std::vector<std::unique_ptr<Worker>>& workers, int iterations);
};
