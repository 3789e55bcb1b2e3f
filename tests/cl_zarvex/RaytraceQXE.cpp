/*
 * Poses and loads an animated scene, hands it to one calculator per context and scores how many
 * frames each renders per second of compute time. The test thread sends jobs through a work queue;
 * worker threads render them and post the same objects back, and a schedule turns an accepted
 * result into the next job, so the number of jobs in flight stays constant until the run ends. The
 * workers share the engine's camera and matrices, which a mutex guards from posing to upload.
 * Initialization, warm-up, the measured loop, joining the workers and scoring have to run in that
 * order.
 */
#include "tests/cl_zarvex/RaytraceQXE.h"

#include "cvx/MeasuredRegion.h"
#include "cvx/cl/Base.h"
#include "engine/files/File.h"
#include "engine/files/OS.h"
#include "tests/cl_zarvex/CLQXESceneHandler.h"
#include "tests/cl_zarvex/RaytraceDataFiles.h"
#include "tests/cl_zarvex/RaytraceQXECalculatorPathTrace.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <Poco/AutoPtr.h>
#include <Poco/ThreadPool.h>
#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>

namespace
{
// The animation time at which the warm-up poses the scene for tuning.
constexpr std::uint32_t warmUpTimeMs = 26000;
constexpr float startFovDegrees = 49.0f;
constexpr float nearPlane = 1.0f;
constexpr float farPlane = 100.0f;

// The text of the exception being handled, whatever its type.
using cvx::cl::currentExceptionText;

} // namespace

CalculatorNotification::CalculatorNotification(std::int32_t frameTime, std::int32_t frameWidth,
                                               std::int32_t frameHeight)
    : frameTimeMs(frameTime), width(frameWidth), height(frameHeight)
{
}

// Keeps references, so the queues, the test and the calculator must outlive the worker; appRun
// declares the queues first and so destroys them last.
Worker::Worker(Poco::NotificationQueue& jobs, Poco::NotificationQueue& results, RaytraceQXE& owner,
               RaytraceQXECalculatorPathTrace& calc)
    : workQueue(jobs), resultQueue(results), test(owner), calculator(calc)
{
}

void Worker::run()
{
    // The timer, never reset, counts from here; the warm-up ran every kernel of the frame.
    cvx::measuredRegionStarts();
    for (;;)
    {
        Poco::AutoPtr<Poco::Notification> notification(workQueue.waitDequeueNotification());
        auto* job = dynamic_cast<CalculatorNotification*>(notification.get());
        if (!job)
            return;
        // Whatever goes wrong, the test thread must hear of it: it waits for a result.
        try
        {
            renderJob(*job);
            // The job object itself goes back as the result, so its pixels are not copied again
            // and now belong to the test thread.
            resultQueue.enqueueNotification(notification);
        }
        catch (...)
        {
            fail(currentExceptionText());
        }
    }
}

void Worker::renderJob(CalculatorNotification& job)
{
    const std::uint32_t t = static_cast<std::uint32_t>(job.frameTimeMs);
    if (test.frameCheck)
        test.frameCheck(job.frameTimeMs);
    {
        // The camera and matrices are shared by all workers: pose and copy them as one frame.
        std::lock_guard<std::mutex> lock(test.frameLock);
        test.updateCamera(t);
        calculator.setCamera(test.camera);
        test.animateScene(t);
        calculator.uploadTransforms(test.jointMatrices, test.rigidTransforms);
    }
    calculator.accumulatedFrames = 0;
    // The timer covers rendering and the wait for the device; the posing before it and the
    // read-back after it stay outside. Without finish() it could stop while launches were still
    // running.
    timer.start();
    calculator.frameCount += 1;
    calculator.renderFrame();
    calculator.finish();
    timer.stop();
    calculator.readImage();
    // The timer adds up over the run: frames of 40 ms and 45 ms report 40 and then 85.
    // FrameSchedule uses this sum as the animation time.
    job.computeMs = static_cast<std::int32_t>(timer.elapsedMs());
    // Copied, because the next job overwrites hostImage while the test thread may still be showing
    // this frame.
    job.pixels.assign(calculator.hostImage.begin(), calculator.hostImage.end());
}

void Worker::fail(const std::string& text)
{
    std::cout << "Exception occurred: " << text << "\n" << std::flush;
    {
        std::lock_guard<std::mutex> lock(test.frameLock);
        if (test.errorText.empty())
            test.errorText = text;
    }
    // Waiting jobs are dropped and the stop goes to the front of the queue. The result queue is
    // treated the same way, so the test thread meets the stop before a result posted later.
    workQueue.clear();
    workQueue.enqueueUrgentNotification(new Poco::Notification);
    resultQueue.clear();
    resultQueue.enqueueUrgentNotification(new Poco::Notification);
}

FrameSchedule::FrameSchedule(std::uint32_t duration, int iterations)
    : durationMs(duration), iterCount(iterations < -1 ? -1 : iterations)
{
}

// Asked before accept(), so the result that meets the end is neither shown nor counted in
// framesSent: with 10 iterations, the eleventh result ends the run. In iteration mode reference
// stays 0 and the duration has no effect; in time mode 56000 still continues and 56001 ends. A
// count of 0 ends at the first result, which keeps accept() from dividing by zero.
bool FrameSchedule::ends(bool cancelled) const
{
    return cancelled || reference > durationMs || (!timeMode() && framesSent == iterCount);
}

FrameSchedule::Step FrameSchedule::accept(std::int32_t frameTimeMs, std::int32_t computeMs)
{
    framesSent += 1;
    if (!timeMode())
    {
        // The iterations spread evenly over the duration: 56000 ms in 10 steps gives 5600, so the
        // first result is followed by job 5600 and the second by 11200.
        const std::uint32_t step = durationMs / static_cast<std::uint32_t>(iterCount);
        return {static_cast<std::int32_t>(step * static_cast<std::uint32_t>(framesSent)), true};
    }
    // A result older than the last scheduled time is stale. Say two workers start at 0: the first
    // returns 40 ms of compute time and is followed by job 40. The second's frame 0 is now below
    // 40, so it is not shown and job 55 follows it, while lastScheduled stays at 40.
    if (frameTimeMs < static_cast<std::int64_t>(lastScheduled))
        return {static_cast<std::int32_t>(lastScheduled + staleStepMs), false};
    // Animation time follows compute time: the worker's accumulated milliseconds become the next
    // frame's time, so a slower device shows fewer frames of the same animation.
    reference = lastScheduled = static_cast<std::uint32_t>(std::max(computeMs, 0));
    return {static_cast<std::int32_t>(lastScheduled), true};
}

RaytraceQXE::RaytraceQXE()
{
    setMultiContextSupported(true);
}

// Defined here because the unique_ptr members need the complete types, some of which the header
// only forward-declares.
RaytraceQXE::~RaytraceQXE() = default;

double RaytraceQXE::framesPerSecond(std::int64_t frameCount, std::int64_t computeMs)
{
    return static_cast<double>(frameCount) /
           (static_cast<double>(std::max<std::int64_t>(computeMs, 1)) / 1000.0);
}

// The later steps build on the earlier ones: the loaded scene feeds the mesh collection and the
// skinning tables, and the calculators come last because they upload those tables and size buffers
// from the mesh counts.
bool RaytraceQXE::appInitialize()
{
    viewportWidth = descriptor().env.width;
    viewportHeight = descriptor().env.height;
    durationMs = 56000;
    poseStartCamera();
    settings = RaytraceSettings();
    skyWidth = 800;
    skyHeight = 400;
    createRenderer();
    loadScene();
    collectDynamicMeshes();
    buildSkinningTables();
    allocateTransformArrays();
    createCalculators();
    return true;
}

void RaytraceQXE::poseStartCamera()
{
    const QXE::Vector4D eye(7.5f, 2.5f, -65.0f, 1.0f);
    const QXE::Vector4D target = eye + QXE::Vector4D(0.0f, 0.0f, -1.0f, 0.0f);
    const QXE::Vector4D up(0.0f, 1.0f, 0.0f, 0.0f);
    camera.view = QXE::lookAtMatrix(eye, target, up);
    camera.cameraToWorld = QXE::inverse(camera.view);
    // The aspect ratio is the image's, 1024 / 576 or about 1.78, not the window's.
    camera.setPerspective(startFovDegrees, static_cast<float>(imageWidth) / static_cast<float>(imageHeight),
                          nearPlane, farPlane);
    camera.updateCornerRays();
}

void RaytraceQXE::createRenderer()
{
    renderer = std::make_unique<cvx::gl::ScreenRenderer>();
    renderer->setDump(descriptor().test_id, descriptor().env.write_path, dump());
    renderer->init(runContext(), imageWidth, imageHeight, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
}

void RaytraceQXE::loadScene()
{
    sceneHandler = std::make_unique<cvx::CLQXESceneHandler>();
    sceneData = std::make_unique<RaytraceSceneData>();
    sceneData->dataFolder = "/media/desktop/qxe_benchmarkdata";
    sceneData->sceneFile = "scene_dravok.xml";

    QXE::currentOS = QXE::createOS("OPENCL DEVICE");
    sceneHandler->files = QXE::RunFolder(runContext()).below(std::string(raytraceDataFolder) + "/data");
    const QXE::PreparationScope step(runContext(), QXE::PreparationStep::Kind::DATA_LOAD,
                                     sceneData->sceneFile);
    // Whatever the engine loaded is traced: a scene without dynamic meshes fails at buffer creation.
    cvx::loadScene(*sceneHandler, sceneData->sceneFile);
}

void RaytraceQXE::createCalculators()
{
    calculators.clear();
    calculators.resize(contextCount());
    for (unsigned int i = 0; i < contextCount(); ++i)
    {
        calculators[i] = std::make_unique<RaytraceQXECalculatorPathTrace>();
        RaytraceQXECalculatorPathTrace& calc = *calculators[i];
        // Only the benchmark's breakdown run asks for it: profiling events are not free.
        calc.profiling = descriptor().rawConfigBool("profile", false);
        // profiling must be set by now, because the queue gets its profiling property when it is
        // created here.
        calc.buildKernels(static_cast<int>(i), contexts(), binary());
        calc.sceneData = sceneData.get();
        calc.setSkinningTables(skinWeights, skinJoints);
        calc.skyWidth = skyWidth;
        calc.skyHeight = skyHeight;
        // The parameters go in before loadSceneData, which uploads them; width and height likewise
        // precede createBuffers, which sizes by them.
        calc.floatParams = settings.floatParams;
        calc.intParams = settings.intParams;
        calc.lightParams = settings.lightParams;
        const QXE::PreparationScope step(runContext(), QXE::PreparationStep::Kind::DATA_LOAD,
                                         "the scene onto the device");
        calc.loadSceneData();
        calc.width = imageWidth;
        calc.height = imageHeight;
        calc.createBuffers();
        calc.dynamicGeometry = true;
    }
}

void RaytraceQXE::warmUp(bool tune)
{
    const QXE::PreparationScope step(runContext(), QXE::PreparationStep::Kind::WARM_UP, "the path tracer");
    updateCamera(warmUpTimeMs);
    animateScene(warmUpTimeMs);
    for (const auto& calc : calculators)
    {
        calc->setCamera(camera);
        calc->uploadTransforms(jointMatrices, rigidTransforms);
        calc->accumulatedFrames = 0;
        if (tune)
            calc->tuneWorkGroupSizes();
        // Every kernel of the frame, at the local sizes the run uses, runs once before any worker
        // starts its timer, also without tuning.
        calc->accumulatedFrames = 0;
        calc->renderUntimedFrame();
    }
}

bool RaytraceQXE::appRun()
{
    warmUp(warmup());

    Poco::NotificationQueue workQueue;
    Poco::NotificationQueue resultQueue;
    std::vector<std::unique_ptr<Worker>> workers;
    Poco::ThreadPool& pool = Poco::ThreadPool::defaultPool();
    // Every started worker is stopped and joined before the queues go, whatever ends the run.
    auto stopWorkers = [&]
    {
        // One stop per worker, at the front of the queue, because a worker returns after taking
        // one.
        for (size_t i = 0; i < workers.size(); ++i)
            workQueue.enqueueUrgentNotification(new Poco::Notification);
        pool.joinAll();
    };

    FrameSchedule schedule(durationMs, iterCount());
    try
    {
        for (const auto& calc : calculators)
        {
            // Stored before it starts, so stopWorkers counts it even if start() throws. The
            // unique_ptr keeps the worker's address fixed while the vector grows, which the
            // running thread relies on.
            workers.push_back(std::make_unique<Worker>(workQueue, resultQueue, *this, *calc));
            pool.start(*workers.back());
        }
        renderer->uploadTexture();
        for (unsigned int i = 0; i < contextCount(); ++i)
            workQueue.enqueueNotification(new CalculatorNotification(0, imageWidth, imageHeight));

        for (;;)
        {
            Poco::AutoPtr<Poco::Notification> notification(resultQueue.waitDequeueNotification());
            auto* result = dynamic_cast<CalculatorNotification*>(notification.get());
            if (!result)
            {
                failed = true;
                break;
            }
            if (schedule.ends(cancelled))
            {
                workQueue.clear();
                break;
            }
            const FrameSchedule::Step step = schedule.accept(result->frameTimeMs, result->computeMs);
            setProgress(schedule.progress());
            Poco::AutoPtr<CalculatorNotification> next(
                new CalculatorNotification(step.nextFrameMs, imageWidth, imageHeight));
            if (step.show)
                showResult(*result);
            // The next job renders into this frame's memory instead of touching fresh pages.
            next->pixels.swap(result->pixels);
            // Queued last, since a worker may take the job at once and write its pixels.
            workQueue.enqueueNotification(next);
        }
    }
    catch (...)
    {
        // An exception, for example from drawing, must not leave threads running on queues and
        // workers that live in this function.
        stopWorkers();
        throw;
    }
    stopWorkers();
    // The workers have been joined, so profiles, timers and the error text can be read without the
    // lock.
    reportProfiles();
    // A worker that failed while the loop was already ending still fails the run.
    if (!errorText.empty())
        failed = true;
    writeResults(workers, schedule.iterCount);
    return !failed;
}

void RaytraceQXE::reportProfiles() const
{
    for (size_t i = 0; i < calculators.size(); ++i)
    {
        if (!calculators[i]->profiling)
            continue;
        zu::log::report(zu::log::INFO, zu::format("context %s", static_cast<unsigned int>(i)));
        for (const std::string& line : calculators[i]->profile.report())
            zu::log::report(zu::log::INFO, line);
    }
}

void RaytraceQXE::showResult(const CalculatorNotification& result)
{
    renderer->updateTile(0, 0, result.pixels.data());
    renderer->render(viewportWidth, viewportHeight);
    if (gfxContext)
        gfxContext->swapBuffers();
}

void RaytraceQXE::writeResults(const std::vector<std::unique_ptr<Worker>>& workers, int iterations)
{
    // Index j pairs a calculator with its own worker, because appRun creates the workers in
    // calculator order. Scores are separate per context, but one failure fails them all.
    for (unsigned int j = 0; j < contextCount() && j < workers.size(); ++j)
    {
        tfw::TestResult& result = contextResult(j);
        if (failed)
        {
            result.score = 0.0;
            result.status = tfw::TestResult::FAILED;
            result.error_string = errorText;
        }
        else
        {
            result.score = framesPerSecond(calculators[j]->frameCount, workers[j]->timer.elapsedMs());
        }
        result.unit = "frames/sec";
        result.compute_result.iteration_count = iterations;
    }
}

bool RaytraceQXE::appFinish()
{
    sceneHandler.reset();
    sceneData.reset();
    QXE::releaseOS(&QXE::currentOS);
    skinWeights.clear();
    skinJoints.clear();
    jointMatrices.clear();
    rigidTransforms.clear();
    for (auto& calc : calculators)
    {
        // createCalculators sizes the vector before filling it, so entries are still null if
        // building one of them threw.
        if (!calc)
            continue;
        calc->releaseSceneData();
        calc->releaseBuffers();
        calc->releaseKernels();
        calc.reset();
    }
    calculators.clear();
    renderer.reset();
    return true;
}
