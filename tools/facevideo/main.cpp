// corvane_facevideo PORTRAIT OUTPUT_FOLDER TRUTH_FILE: the face-detection test's clip. Composes
// 1280x720 frames of a textured background with the portrait pasted at known places and sizes,
// panned and scaled from frame to frame, and writes them at 1 frame per second as
// OUTPUT_FOLDER/stuttgart_facedetect1fps_720.ogg, frame 0 as stuttgart_facedetect1fps_720.png
// (RGBA) and the true face rectangles of every frame to TRUTH_FILE. Deterministic: the same
// portrait gives the same bytes.
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "engine/files/RunContext.h"
#include "tests/support/TheoraEncoder.h"
#include "tools/facevideo/FaceScenes.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: corvane_facevideo PORTRAIT OUTPUT_FOLDER TRUTH_FILE\n");
        return 2;
    }
    try
    {
        const std::filesystem::path portraitPath = std::filesystem::absolute(argv[1]);
        QXE::RunContext run(portraitPath.parent_path().string(), "", nullptr);
        const cvx::Image portrait =
            cvx::PNG::load(run, run.readFolder(), portraitPath.filename().string(), false);
        const facevideo::Scenes scenes(portrait);
        const std::string folder = argv[2];
        std::filesystem::create_directories(folder);

        theoraenc::Settings settings;
        settings.width = facevideo::frameWidth;
        settings.height = facevideo::frameHeight;
        settings.fpsNumerator = 1;
        settings.fpsDenominator = 1;
        const std::string video = folder + "/stuttgart_facedetect1fps_720.ogg";
        std::ofstream out(video, std::ios::binary);
        theoraenc::encode(out, settings, facevideo::frameCount,
                          [&](int index, std::uint8_t* rgb) { scenes.drawRgb(index, rgb); });
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + video);

        cvx::PNG::save(scenes.frameRgba(0), folder + "/stuttgart_facedetect1fps_720.png", false);
        scenes.writeTruth(argv[3]);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "corvane_facevideo: %s\n", e.what());
        return 1;
    }
}
