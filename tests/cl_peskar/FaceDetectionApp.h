#pragma once

#include "cvx/TestBaseCL.h"
#include "cvx/VideoLoop.h"
#include "cvx/gl/ScreenRenderer.h"
#include "cvx/media/Image.h"
#include "engine/files/ChargedRead.h"
#include "tests/cl_peskar/FaceDetector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The face-detection test: megapixels of video per second of detection time, with a Haar cascade
// over the frames of a video, on the faster of a buffer-mode and an image-mode detector.
class FaceDetectionApp : public cvx::TestBaseCL
{
public:
    static constexpr const char* videoName = "stuttgart_facedetect1fps_720.ogg";
    static constexpr const char* stillName = "media/common/facedetect/stuttgart_facedetect1fps_720.png";
    static constexpr const char* cascadeName = "media/common/facedetect/haarcascade_frontalface_alt.xml";
    // The measured frame i shows the video at second i + this.
    static constexpr int firstSecond = 8;

    FaceDetectionApp();
    // The detectors go before the renderer.
    ~FaceDetectionApp() override;

    bool appInitialize() override;
    bool appRun() override;
    bool appFinish() override { return true; }

    // The 24 window sizes 40, 43, ... 109 and the step of each.
    static void runWindows(std::vector<int>& sizes, std::vector<int>& steps);
    // Megapixels per second of compute time, in single precision as the score has always been.
    static double score(std::uint64_t pixels, std::uint32_t computeMs);
    // The cascade document's text, charged to the run's budget while it is held.
    static QXE::HeldBytes readCascade(QXE::RunContext& run);

    cvx::VideoTimers timers;
    int viewportWidth = 0;
    int viewportHeight = 0;
    cvx::Image stillImage{0, 0, cvx::Image::NONE};
    bool staticInput = false;
    FaceDetector* detector = nullptr;
    std::unique_ptr<FaceDetector> bufferDetector;
    std::unique_ptr<FaceDetector> imageDetector;
    std::unique_ptr<cvx::gl::ScreenRenderer> renderer;
    // How the warm-up times a detector: its tune; tests give timings of their own.
    std::function<std::uint32_t(FaceDetector&)> tuneDetector = [](FaceDetector& d) { return d.tune(); };

private:
    std::unique_ptr<FaceDetector> makeDetector(const std::string& cascadeText, int mode) const;
    void chooseDetector(const std::vector<int>& sizes, const std::vector<int>& steps);
    void runFirstFrame();
    void runFrame(int index);
};
