#pragma once

#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/DeviceConfiguration.h"
#include "cvx/media/VideoPlanes.h"
#include "tests/cl_peskar/HaarCascade.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvx
{
struct Image;
class VideoFile;
namespace cl
{
class Context;
class Kernel;
class Program;
} // namespace cl
} // namespace cvx

// A scan window: top-left pixel and size (width equals height).
struct ScanWindow
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A frame-sized plane: an OpenCL buffer in buffer mode, a 2D image in image mode.
struct DevicePlane
{
    std::unique_ptr<cvx::cl::Buffer> buffer;
    std::unique_ptr<cvx::cl::Image2D> image;

    const cvx::cl::MemObject* get() const
    {
        return buffer ? static_cast<const cvx::cl::MemObject*>(buffer.get()) : image.get();
    }
    void reset()
    {
        buffer.reset();
        image.reset();
    }
};

// One way to launch the cascade: the kernel variant, its local size and the group flags.
struct CascadeLaunch
{
    cvx::cl::Kernel* kernel = nullptr;
    cvx::cl::NDRange localSize;
    bool lws32 = false;
    bool lws64 = false;
};

// The Viola-Jones pipeline of the face-detection test on one OpenCL context: programs, cascade
// buffers, the video decoded into an RGBA frame on the device, and the scan windows.
class FaceDetector
{
public:
    enum Mode
    {
        bufferMode = 0,
        imageMode = 1
    };

    // A packed window word holds coordinates below this and sizes below packedSizeLimit.
    static constexpr int packedCoordinateLimit = 4096;
    static constexpr int packedSizeLimit = 256;
    // The time of a launch tune does not measure: no measured time beats it.
    static constexpr std::uint32_t notMeasured = std::numeric_limits<std::uint32_t>::max();

    // Throws std::runtime_error naming the part of the cascade document that is missing.
    FaceDetector(const std::string& cascadeXml, int mode);
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // The programs and the video are read for the run the context serves: the kernels below its
    // read folder, the video below its "media/common/facedetect".
    void init(int deviceIndex, const cvx::cl::ContextList& contexts, bool binary);
    // initialPixels: width x height x 4 bytes of RGBA at the video's size.
    void setVideo(const std::string& fileName, const std::uint8_t* initialPixels);
    // The same with a picture that must be 8-bit RGBA of the video's size; throws
    // std::runtime_error naming pictureName otherwise, before anything is copied from it.
    void setVideo(const std::string& fileName, const cvx::Image& initial, const std::string& pictureName);
    std::pair<int, int> size() const { return {width, height}; }
    // Throws std::runtime_error for a size of packedSizeLimit or more, or a window whose corner
    // would reach packedCoordinateLimit; an entry larger than the frame or with a step below 1
    // gives no windows.
    int setWindows(const std::vector<int>& sizes, const std::vector<int>& steps);
    int decodeFrame(float seconds);

    // One detection pass: integral images by mode, the cascade, a queue finish; returns its status.
    int detect();
    void buildIntegralBuffers();
    void buildIntegralImages();
    int runCascade();
    // Times every cascade launch the device allows on the current frame and windows, each after
    // one untimed pass at its shapes, keeps the fastest and returns its mean pass in microseconds.
    std::uint32_t tune();
    // The launches tune measures, in order: the one-work-item kernel's local sizes, then the
    // group variants the device allows.
    std::vector<CascadeLaunch> tuningCandidates() const;
    void useLaunch(const CascadeLaunch& launch);

    // Reads the frame and the window results back, groups the positive windows and outlines the
    // groups in outputPixels; returns the number of positive windows.
    int readBack();
    // Fills rects with the positive windows, last window first; with merge, keeps only groups of
    // two or more windows whose centres lie close together. Draws what is left.
    int groupDetections(std::vector<ScanWindow>& rects, bool merge);
    // White outline on rows y and y + height, columns x and x + width.
    void drawRectangle(const ScanWindow& r);

    static std::uint32_t packWindow(const ScanWindow& window);

    int mode;
    int deviceIndex = 0;
    bool useLws32 = false;
    bool useLws64 = false;
    cvx::cl::NDRange localSize;
    bool isCpu = false;
    cvx::cl::Context* context = nullptr;
    std::unique_ptr<cvx::cl::CommandQueue> queue;
    std::unique_ptr<cvx::VideoFile> video;
    std::unique_ptr<cvx::cl::Program> oggProgram;
    std::unique_ptr<cvx::cl::Program> integralProgram;
    std::unique_ptr<cvx::cl::Program> cascadeProgram;
    cvx::cl::Kernel* oggDecodeKernel = nullptr;
    cvx::cl::Kernel* currentKernel = nullptr;
    cvx::cl::Kernel* naiveKernel = nullptr;
    cvx::cl::Kernel* lws32Kernel = nullptr;
    cvx::cl::Kernel* lws64Kernel = nullptr;
    cvx::cl::Kernel* createIntensityKernel = nullptr;
    cvx::cl::Kernel* integralStep1Kernel = nullptr;
    cvx::cl::Kernel* integralStep2Kernel = nullptr;
    cvx::cl::Kernel* transposeGlobalKernel = nullptr;
    cvx::cl::Kernel* transposeLocal16x16Kernel = nullptr;
    cvx::cl::Kernel* transposeLocal8x8Kernel = nullptr;
    cvx::cl::Kernel* satVerticalKernel = nullptr;
    cvx::cl::Kernel* satHorizontalKernel = nullptr;
    std::unique_ptr<cvx::cl::Buffer> yPlane;
    std::unique_ptr<cvx::cl::Buffer> uPlane;
    std::unique_ptr<cvx::cl::Buffer> vPlane;
    std::unique_ptr<cvx::cl::Buffer> treeBuffer;
    std::unique_ptr<cvx::cl::Buffer> rect0Buffer;
    std::unique_ptr<cvx::cl::Buffer> rect0WeightBuffer;
    std::unique_ptr<cvx::cl::Buffer> rect1Buffer;
    std::unique_ptr<cvx::cl::Buffer> rect1WeightBuffer;
    std::unique_ptr<cvx::cl::Buffer> rect2Buffer;
    std::unique_ptr<cvx::cl::Buffer> rect2WeightBuffer;
    std::unique_ptr<cvx::cl::Buffer> windowBuffer;
    std::vector<std::uint8_t> outputPixels;
    std::vector<int> windowResults;
    DevicePlane frame;
    std::unique_ptr<cvx::cl::Buffer> resultBuffer;
    DevicePlane intensity;
    DevicePlane integralSum;
    DevicePlane integralSquares;
    DevicePlane columnSum;
    DevicePlane columnSquares;
    int width = 0;
    int height = 0;
    HaarCascade cascade;
    std::vector<ScanWindow> windows;
    std::vector<std::uint32_t> packedWindows;

private:
    void openVideo(const std::string& fileName);
    void createPlanes(const std::uint8_t* initialPixels);
    // Mean microseconds of one detection pass with the current launch, logged under its name.
    std::uint32_t measure();
    void lookUpKernels();
    void uploadCascade();
    void createBufferPlanes(const std::uint8_t* initialPixels);
    void createImagePlanes(const std::uint8_t* initialPixels);
    void createIntensityPlane();
    void transpose(int w, int h, const DevicePlane& source, const DevicePlane& destination);

    // Top-down copies of the decoded planes, kept from frame to frame.
    cvx::TopDownPlanes topDown;
};
