// corvane_flowvideo: writes the optical-flow test's generated videos.
//   corvane_flowvideo pinwheels OUT WIDTH HEIGHT FRAMES
//   corvane_flowvideo translate OUT WIDTH HEIGHT FRAMES DX DY
//   corvane_flowvideo rotate OUT WIDTH HEIGHT FRAMES CX CY DEGREES
// Frames are shown one per second; the same arguments always give the same bytes.
#include "tests/support/TheoraEncoder.h"
#include "tools/flowvideo/FlowScenes.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace
{
// The moving clips are compared with their true flow: they are encoded at the best quality.
constexpr int clipQuality = 63;
constexpr int videoQuality = 48;

float number(const char* text)
{
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end != '\0')
        throw std::runtime_error(std::string("not a number: ") + text);
    return value;
}

int usage()
{
    std::cerr << "usage: corvane_flowvideo pinwheels OUT W H FRAMES\n"
                 "       corvane_flowvideo translate OUT W H FRAMES DX DY\n"
                 "       corvane_flowvideo rotate OUT W H FRAMES CX CY DEGREES\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return usage();
    const std::string scene = argv[1];
    const std::string output = argv[2];
    try
    {
        theoraenc::Settings settings;
        settings.width = static_cast<int>(number(argv[3]));
        settings.height = static_cast<int>(number(argv[4]));
        settings.fpsNumerator = 1;
        const int frames = static_cast<int>(number(argv[5]));
        theoraenc::FrameSource source;
        if (scene == "pinwheels" && argc == 6)
        {
            settings.quality = videoQuality;
            source = [&](int index, std::uint8_t* rgb)
            { flowvideo::drawPinwheels(settings.width, settings.height, index, rgb); };
        }
        else if (scene == "translate" && argc == 8)
        {
            settings.quality = clipQuality;
            const flowvideo::Translation motion{number(argv[6]), number(argv[7])};
            source = [&, motion](int index, std::uint8_t* rgb)
            { flowvideo::drawFrame(motion, settings.width, settings.height, index, rgb); };
        }
        else if (scene == "rotate" && argc == 9)
        {
            settings.quality = clipQuality;
            const flowvideo::Rotation motion{number(argv[6]), number(argv[7]), number(argv[8])};
            source = [&, motion](int index, std::uint8_t* rgb)
            { flowvideo::drawFrame(motion, settings.width, settings.height, index, rgb); };
        }
        else
            return usage();

        // Written beside the target and renamed into place, so a broken run leaves no half video.
        const std::string partial = output + ".part";
        {
            std::ofstream out(partial, std::ios::binary);
            if (!out)
                throw std::runtime_error("cannot write " + partial);
            theoraenc::encode(out, settings, frames, source);
        }
        if (std::rename(partial.c_str(), output.c_str()) != 0)
            throw std::runtime_error("cannot rename " + partial + " to " + output);
    }
    catch (const std::exception& e)
    {
        std::cerr << "corvane_flowvideo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
