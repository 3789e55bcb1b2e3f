// The detector's face rectangles on the generated clip against the faces the generator drew there.
#include "tests/cl_peskar/FaceDetectionApp.h"
#include "tests/cl_peskar/test/DetectorTestSupport.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace
{

using namespace facetest;

// The generator's true faces, by the index of the frame it drew them in.
std::map<int, std::vector<ScanWindow>> trueFaces()
{
    // A file that does not open leaves the map empty, which the test's check of the frame count
    // catches.
    std::ifstream in(CORVANE_BINARY_DIR "/facedetect/stuttgart_facedetect1fps_720_faces.txt");
    std::map<int, std::vector<ScanWindow>> faces;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int frame = 0;
        ScanWindow face;
        fields >> frame >> face.x >> face.y >> face.width >> face.height;
        // Several lines with one frame number add up to that frame's list. A frame without a line
        // gets no key, so the map's size counts the frames with faces.
        faces[frame].push_back(face);
    }
    return faces;
}

// Two 10x10 windows shifted by 5 pixels share 50 of 150 pixels and give 0.33.
double intersectionOverUnion(const ScanWindow& a, const ScanWindow& b)
{
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Both differences are negative for windows apart on both axes, and their product would pass
    // for an overlap. Windows that only touch give 0.
    if (w <= 0 || h <= 0)
        return 0.0;
    const double common = double(w) * h;
    return common / (double(a.width) * a.height + double(b.width) * b.height - common);
}

class FaceAccuracyTest : public DetectorFixture
{
protected:
    static void SetUpTestSuite() { buildDetectors(false); }
    static void TearDownTestSuite() { releaseDetectors(); }
};

TEST_F(FaceAccuracyTest, GroupedRectanglesMatchTheDrawnFaces)
{
    const std::map<int, std::vector<ScanWindow>> faces = trueFaces();
    ASSERT_EQ(faces.size(), 39u) << "one frame of the clip shows no face";
    std::vector<int> sizes;
    std::vector<int> steps;
    FaceDetectionApp::runWindows(sizes, steps);
    for (int mode : {FaceDetector::bufferMode, FaceDetector::imageMode})
    {
        FaceDetector& d = detector(mode);
        // Each detector has its own video and windows, so both are set again for each mode.
        d.setVideo(videoName, still->pixels.data());
        d.setWindows(sizes, steps);
        for (int second : {0, 6, 11, 14, 21, 30})
        {
            // The order matters: detection works on the decoded frame, and grouping uses the
            // window results that readBack fetches.
            d.decodeFrame(static_cast<float>(second));
            d.detect();
            d.readBack();
            std::vector<ScanWindow> found;
            d.groupDetections(found, true);
            // Past the first, second s of the decoder shows the clip's frame s - 1.
            const int drawn = std::max(0, second - 1);
            // Second 6 is held against frame 5, and second 0 against frame 0 instead of -1. A
            // frame without faces gives an empty list, for which any rectangle found fails the
            // last check below.
            const auto it = faces.find(drawn);
            const std::vector<ScanWindow> expected =
                it == faces.end() ? std::vector<ScanWindow>() : it->second;
            std::ostringstream what;
            what << "mode " << mode << " second " << second << ": found";
            for (const ScanWindow& r : found)
                what << " (" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
            what << ", drawn";
            for (const ScanWindow& r : expected)
                what << " (" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
            SCOPED_TRACE(what.str());
            for (const ScanWindow& face : expected)
            {
                // Exactly one rectangle may match, so a face reported twice fails as a missed one
                // does. A 60-pixel square centred in an 80-pixel face gives 0.56 and matches; a
                // 50-pixel one gives 0.39 and does not.
                const auto matches =
                    std::count_if(found.begin(), found.end(),
                                  [&](const ScanWindow& r) { return intersectionOverUnion(r, face) >= 0.4; });
                EXPECT_EQ(matches, 1);
            }
            // Nothing away from every face.
            for (const ScanWindow& r : found)
                EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                        [&](const ScanWindow& face)
                                        { return intersectionOverUnion(r, face) > 0.0; }));
        }
    }
}

} // namespace
