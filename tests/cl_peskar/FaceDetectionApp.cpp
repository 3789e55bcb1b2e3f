#include "tests/cl_peskar/FaceDetectionApp.h"

#include "cvx/media/DataFiles.h"
#include "cvx/media/PNG.h"
#include "zu/Log.h"
#include "zu/XmlText.h"

#include <stdexcept>
#include <string>

namespace
{
void info(const char* text)
{
    zu::log::report(zu::log::INFO, text);
}
} // namespace

FaceDetectionApp::FaceDetectionApp() = default;

FaceDetectionApp::~FaceDetectionApp()
{
    detector = nullptr;
    bufferDetector.reset();
    imageDetector.reset();
    renderer.reset();
}

bool FaceDetectionApp::appInitialize()
{
    info("FaceDetectionApp::appInitialize");
    viewportWidth = descriptor().env.width;
    viewportHeight = descriptor().env.height;
    staticInput = descriptor().rawConfigBool("staticInput", staticInput);
    stillImage = cvx::PNG::load(runContext(), runContext().readFolder(), stillName, false);

    const QXE::HeldBytes cascadeText = readCascade(runContext());
    bufferDetector = makeDetector(cascadeText.bytes, FaceDetector::bufferMode);
    imageDetector = makeDetector(cascadeText.bytes, FaceDetector::imageMode);
    detector = bufferDetector.get();

    renderer = std::make_unique<cvx::gl::ScreenRenderer>();
    renderer->setDump(descriptor().test_id, descriptor().env.write_path, dump());
    const auto [width, height] = detector->size();
    renderer->init(runContext(), width, height, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    return true;
}

// Confined to the read folder: a link to a file outside, or a FIFO, is refused naming it; a
// document past the XML bound, or one the run's budget cannot hold, before a byte is read.
QXE::HeldBytes FaceDetectionApp::readCascade(QXE::RunContext& run)
{
    const std::size_t maxBytes = zu::XmlTextLimits().maxBytes;
    const QXE::SizeBound bound{maxBytes, [](std::uint64_t size)
                               { return "Haar cascade: " + zu::xmlSizeFault(size, maxBytes); }};
    std::optional<QXE::HeldBytes> text =
        cvx::readResource(run, run.readFolder(), cascadeName,
                          "Haar cascade " + run.readFolder().path() + cascadeName, true, bound);
    if (!text)
        throw std::runtime_error("File not found: " + run.readFolder().path() + cascadeName);
    return std::move(*text);
}

std::unique_ptr<FaceDetector> FaceDetectionApp::makeDetector(const std::string& cascadeText, int mode) const
{
    auto made = std::make_unique<FaceDetector>(cascadeText, mode);
    made->init(0, contexts(), binary());
    made->setVideo(videoName, stillImage, stillName);
    return made;
}

void FaceDetectionApp::runWindows(std::vector<int>& sizes, std::vector<int>& steps)
{
    sizes.clear();
    steps.clear();
    for (int s = 40; s < 110; s += 3)
    {
        sizes.push_back(s);
        steps.push_back(static_cast<int>(static_cast<float>(s - 40) * 0.3f + 3.0f));
    }
}

double FaceDetectionApp::score(std::uint64_t pixels, std::uint32_t computeMs)
{
    return (static_cast<float>(pixels) / 1000.0f) / static_cast<float>(computeMs);
}

bool FaceDetectionApp::appRun()
{
    info("FaceDetectionApp::appRun");
    std::vector<int> sizes;
    std::vector<int> steps;
    runWindows(sizes, steps);
    if (warmup())
        chooseDetector(sizes, steps);
    else
        detector->setWindows(sizes, steps);
    runFirstFrame();

    int frame = 0;
    const int frames = cvx::runVideoLoop(*this, timers, [&] { runFrame(frame++); });
    if (frames < 0)
        return true;

    const auto [width, height] = detector->size();
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                 static_cast<std::uint64_t>(frames);
    tfw::TestResult& result = contextResult(0);
    result.score = score(pixels, static_cast<std::uint32_t>(timers.compute.elapsedMs()));
    result.unit = "mpixel/sec";
    result.compute_result.iteration_count = frames;
    cvx::logVideoTimes(frames, timers);
    return true;
}

// Both detectors are timed on what the measured loop runs, its whole window list: on a CPU the
// two modes come out close on the smallest size alone and far apart over all of them.
void FaceDetectionApp::chooseDetector(const std::vector<int>& sizes, const std::vector<int>& steps)
{
    for (FaceDetector* d : {bufferDetector.get(), imageDetector.get()})
        d->setWindows(sizes, steps);
    // Whatever staticInput says: both frames show the video at 0 s from here on.
    for (FaceDetector* d : {bufferDetector.get(), imageDetector.get()})
        d->decodeFrame(0.0f);
    using Step = QXE::PreparationStep::Kind;
    info("buffer warmup");
    QXE::PreparationScope bufferStep(runContext(), Step::WARM_UP, "the buffer detector");
    const std::uint32_t bufferUs = tuneDetector(*bufferDetector);
    bufferStep.end();
    info("image warmup");
    QXE::PreparationScope imageStep(runContext(), Step::WARM_UP, "the image detector");
    const std::uint32_t imageUs = tuneDetector(*imageDetector);
    imageStep.end();
    // Ties go to image mode.
    if (bufferUs < imageUs)
    {
        info("buffer selected");
        detector = bufferDetector.get();
    }
    else
    {
        info("image selected");
        detector = imageDetector.get();
    }
}

// The measured loop's first frame, untimed, so that the OpenCL runtime has compiled every kernel
// for the loop's launch shapes before its timers start. With staticInput the frame is kept.
void FaceDetectionApp::runFirstFrame()
{
    const QXE::PreparationScope step(runContext(), QXE::PreparationStep::Kind::WARM_UP, "the first frame");
    if (!staticInput)
        detector->decodeFrame(static_cast<float>(firstSecond));
    detector->detect();
}

void FaceDetectionApp::runFrame(int index)
{
    if (!staticInput)
        detector->decodeFrame(static_cast<float>(index + firstSecond));

    timers.compute.start();
    detector->detect();
    timers.compute.stop();

    timers.read.start();
    detector->readBack();
    timers.read.stop();

    timers.render.start();
    renderer->updateTile(0, 0, detector->outputPixels.data());
    renderer->render(viewportWidth, viewportHeight);
    if (gfxContext)
        gfxContext->swapBuffers();
    timers.render.stop();
}
