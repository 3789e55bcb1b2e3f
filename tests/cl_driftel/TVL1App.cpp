/*
 * Measures TV-L1 optical flow and scores it in megapixels per second of compute time. With
 * warm-up, appInitialize builds one buffer and one image calculator, and appRun times them, keeps
 * the quickest variant and carries on with it; without warm-up a single calculator follows the
 * settings. The chosen calculator then goes through the video loop, where runFrame uploads a
 * frame, solves, reads the flow colours and draws, with a timer for compute, read and render. Only
 * the compute timer enters the score.
 */
#include "tests/cl_driftel/TVL1App.h"

#include "zu/Log.h"
#include "zu/Require.h"

namespace
{
void info(const char* text)
{
    zu::log::report(zu::log::INFO, text);
}
} // namespace

TVL1App::~TVL1App()
{
    // Members are destroyed in reverse order of declaration, which would take the renderer first,
    // so the order is spelled out here.
    calculator.reset();
    bufferCalculator.reset();
    imageCalculator.reset();
    renderer.reset();
}

bool TVL1App::appInitialize()
{
    viewportWidth = descriptor().env.width;
    viewportHeight = descriptor().env.height;
    median = descriptor().rawConfigBool("median", median);
    lds = descriptor().rawConfigBool("lds", lds);
    earlyExit = descriptor().rawConfigBool("earlyExit", earlyExit);
    codePath = static_cast<int>(descriptor().rawConfigNumber("codePath", codePath));
    // The path tests in runFrame end in a plain else, so a value such as 3 would otherwise run as
    // the host path.
    ZU_REQUIRE(0 <= codePath && codePath <= 2);
    unorm = descriptor().rawConfigBool("unorm", unorm);
    // With warm-up only the median setting reaches the calculators; the lds, earlyExit, codePath
    // and unorm settings are read but not passed on.
    if (warmup())
    {
        bufferCalculator = makeCalculator(median, false, false, TVL1Calculator::bufferPath, false);
        imageCalculator = makeCalculator(median, false, false, TVL1Calculator::imagePath, true);
    }
    else
        calculator = makeCalculator(median, lds, earlyExit, codePath, unorm);

    // Either calculator would do here: both open the same video, so their sizes agree.
    const TVL1Calculator& shown = warmup() ? *bufferCalculator : *calculator;
    renderer = std::make_unique<cvx::gl::ScreenRenderer>();
    renderer->setDump(descriptor().test_id, descriptor().env.write_path, dump());
    renderer->init(runContext(), shown.width, shown.height, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // A 640 x 480 video gives 0.3072 megapixels per frame.
    megapixelsPerFrame = (shown.width * shown.height) / 1000000.0;
    return true;
}

std::unique_ptr<TVL1Calculator> TVL1App::makeCalculator(bool withMedian, bool withLds, bool withEarlyExit,
                                                        int path, bool withUnorm) const
{
    return std::make_unique<TVL1Calculator>(0, contexts(), videoName, videoFrames, videoFps, withMedian,
                                            withLds, withEarlyExit, path, withUnorm, binary());
}

bool TVL1App::appRun()
{
    // notApplicable is the largest float, so a candidate that was not timed loses each comparison
    // below against one that was.
    float bufferMs = TVL1Calculator::notApplicable;
    float imageMs = TVL1Calculator::notApplicable;
    float localMs = TVL1Calculator::notApplicable;
    if (warmup())
    {
        // Each path's frame is a step of its own: the first of each compiles its kernels.
        using Step = QXE::PreparationStep::Kind;
        QXE::PreparationScope bufferStep(runContext(), Step::WARM_UP, "the buffer path");
        bufferMs = bufferCalculator->timeOneFrame();
        // Ended by hand because the scope object lives to the end of the block, and the next step
        // starts before that.
        bufferStep.end();
        QXE::PreparationScope imageStep(runContext(), Step::WARM_UP, "the image path");
        // One image calculator serves both variants: localIteration is read at each solve, so it
        // can change without a rebuild, unlike unorm, which is fixed in the image formats and the
        // program's defines.
        imageCalculator->localIteration = false;
        imageMs = imageCalculator->timeOneFrame();
        imageStep.end();
        const QXE::PreparationScope localStep(runContext(), Step::WARM_UP, "the local-memory path");
        imageCalculator->localIteration = true;
        localMs = imageCalculator->timeOneFrame();
    }

    int path = codePath;
    TVL1Calculator* calc = calculator.get();
    if (!warmup())
        info("TVL1 - no warmup, command line arguments used");
    else if (bufferMs < imageMs && bufferMs < localMs)
    {
        info("TVL1 - buffer codepath selected");
        calc = bufferCalculator.get();
        path = TVL1Calculator::bufferPath;
    }
    else
    {
        // Ties go to the image path, and between its variants to the local-memory
        // iteration.
        calc = imageCalculator.get();
        path = TVL1Calculator::imagePath;
        calc->unorm = true;
        // With 12 ms for the plain iteration and 9 ms for the local one this is true; if the local
        // variant was not applicable, the plain time is smaller and this is false.
        calc->localIteration = !(imageMs < localMs);
        info(calc->localIteration ? "TVL1 - unorm image codepath with local iter selected"
                                  : "TVL1 - unorm image codepath selected");
    }

    // Without warm-up nothing has run the solve yet: it runs once untimed, so that the runtime's
    // compiles for each level and the first touch of the working memory fall before the timing.
    if (!warmup() && path != TVL1Calculator::cpuPath)
    {
        const QXE::PreparationScope step(runContext(), QXE::PreparationStep::Kind::WARM_UP, "the solver");
        calc->runOnceUntimed();
    }

    // The pair (1, 2) comes first: frame 1 was uploaded when the calculator was
    // built.
    int frameNumber = 2;
    // The remainder wraps the video: with 250 frames, index 249 is followed by 0, so that pair
    // runs from the last frame to the first.
    const int frames = cvx::runVideoLoop(*this, timers,
                                         [&]
                                         {
                                             runFrame(*calc, path, frameNumber % calc->frameCount);
                                             ++frameNumber;
                                         });
    // A negative count leaves the result without a score, yet the run still returns true.
    if (frames < 0)
        return true;

    tfw::TestResult& result = contextResult(0);
    // 250 frames of 0.3072 megapixels in 2000 ms of compute give 38.4.
    result.score = frames * megapixelsPerFrame / (timers.compute.elapsedMs() / 1000.0);
    result.unit = "mpixel/sec";
    result.compute_result.iteration_count = frames;
    cvx::logVideoTimes(frames, timers);
    return true;
}

// The path must be the one the calculator was built for, since it picks the methods and with them
// the kernels and memory they use.
void TVL1App::runFrame(TVL1Calculator& calc, int path, int frameIndex)
{
    if (path == TVL1Calculator::bufferPath)
        calc.uploadFrameBuffer(frameIndex);
    else if (path == TVL1Calculator::imagePath)
        calc.uploadFrameImage(frameIndex);
    else
        calc.uploadFrameCpu(frameIndex);

    timers.compute.start();
    if (path == TVL1Calculator::bufferPath)
        calc.computeBuffer();
    else if (path == TVL1Calculator::imagePath)
        calc.computeImage();
    else
        calc.computeCpu();
    // Both OpenCL computes finish the queue before they return, so this interval covers the
    // device's work and not just the enqueueing.
    timers.compute.stop();

    timers.read.start();
    if (path == TVL1Calculator::bufferPath)
        calc.readFlowBuffer();
    else if (path == TVL1Calculator::imagePath)
        calc.readFlowImage();
    timers.read.stop();

    // The previous slot holds the frame just solved.
    timers.render.start();
    // uploadFrameImage fills the bytes for a unorm image and the floats otherwise; the other two
    // paths fill the floats. The test must mirror that, or an old host copy would be drawn.
    if (path == TVL1Calculator::imagePath && calc.unorm)
        renderer->updateTile(0, 0, calc.frameBytes[TVL1Calculator::previous].data());
    else
        renderer->updateTileFloat(0, 0, calc.frameFloats[TVL1Calculator::previous].data(), 1.0f);
    renderer->updateTileFloat(1, 0, calc.flowColours.data(), 1.0f);
    renderer->render(viewportWidth, viewportHeight);
    if (gfxContext)
        gfxContext->swapBuffers();
    timers.render.stop();
}
