// corvane_hostile_cases DATA [--random N] [--seed S]: writes the hostile-input benchmark's cases of
// the video-compositions test below the data folder DATA (its scenes and media beside the short
// scene's, in media/desktop/videoProc) and prints one line a case for tools/bench/hostile.sh:
//   NAME|CANCEL_MS|EXPECTED|TEXT|SCENE
// CANCEL_MS is -1 for no cancel; EXPECTED is the statuses the run may end with ("FAILED",
// "CANCELLED FAILED", "ANY"); TEXT is what a FAILED result's error must hold, empty for anything.
// The cases are those the plug-in's tests run, the ones found by hand, and N random ones drawn
// from seed S (default 1) over the same builders, each cancelled at a random time.
#include "tests/support/PngBytes.h"
#include "tests/support/TheoraEncoder.h"
#include "tools/fuzz/hostile/HostileScenes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace hostile;

const std::string budget = " bytes one run may keep for its scene in host and device memory together";
const std::string shapesBound = "script stopped: it launches kernels in more than ";

struct Case
{
    std::string name;
    std::string text; // added to the short scene
    int cancelMs = -1;
    std::string expected = "FAILED";
    std::string error;
};

std::string chain(int frames, int perFrame, const std::string& connect)
{
    return "#setVariable $frameCount " + std::to_string(frames) +
           "\n#setVariable $n $first\n#setVariable $preFrame { " +
           loop("grow", perFrame, "#setVariable $m #createNode \"dummy\" " + connect + " #setVariable $n $m");
}

// The cases of the plug-in's tests and the ones found by hand.
std::vector<Case> fixedCases()
{
    const std::string images =
        "#setVariable $frameCount 20\n#setVariable $prePass { #setVariable $rootNode $first "
        "#createAttribute \"imageAttribute\" 2048 2048 }";
    std::string flood = "#setVariable $preFrame { ";
    for (int i = 0; i < 100; ++i)
        flood += "#x" + std::string(100 * 1000, 'y') + std::to_string(i) + " ";
    flood += "}\n";
    return {
        {"short", "", -1, "OK", ""},
        {"fanout", fanOut(22, 4), -1, "FAILED", budget},
        {"values", text(100 * 1000) + repeated("$s ", 20000), -1, "FAILED", budget},
        {"variables", text(100 * 1000) + variables("$s", 10000), -1, "FAILED", budget},
        {"arguments", text(4 << 20) + repeated("#if $s ", 254) + "1 1", -1, "FAILED", budget},
        {"preframe", text(8 << 20) + nestedCalls(250), -1, "FAILED", budget},
        {"images", images, -1, "FAILED", budget},
        {"result", "#setVariable $resultImage #createAttribute \"imageAttribute\" 16384 16384", -1, "FAILED",
         budget},
        {"deep_chain", chain(6, 25000, "#connectNode $n $m"), -1, "OK", ""},
        {"headfirst_chain", chain(3, 20000, "#connectNode $m $n"), -1, "OK", ""},
        {"statement_loop", "#setVariable $f { #nosuch #call $f } #call $f", -1, "FAILED", ""},
        {"widths_3000", widths(3000), -1, "FAILED", shapesBound},
        {"growing_widths", growingWidths(400), -1, "FAILED", shapesBound},
        {"log_flood", flood, -1, "ANY", ""},
        {"cancel_fanout", fanOut(22, 4), 10000, "CANCELLED FAILED", budget},
        {"cancel_passes", fanOut(19, 1000) + "#setVariable $passCount 20", 10000, "CANCELLED", ""},
        {"cancel_slow_gauss", gaussFanOut(7, 8192, 4096, 54), 20000, "CANCELLED", ""},
        {"cancel_gauss_shapes", gaussWidths(63, 54), 5000, "CANCELLED", ""},
    };
}

// Videos an attacker writes: too large a file, headers declaring too large frames, no video; and a
// picture declaring too many pixels.
std::vector<Case> mediaCases(const fs::path& folder)
{
    std::ifstream in(folder / "clip.ogv", std::ios::binary);
    const std::string clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct
    {
        const char* name;
        std::string bytes;
    } videos[] = {
        {"huge", theoraenc::withFrameSize(clip, 99984, 99984)},
        {"large", theoraenc::withFrameSize(clip, 32768, 32768)},
        {"wide", theoraenc::withFrameSize(clip, 20000, 32)},
        {"notvideo", "no video here"},
    };
    std::vector<Case> cases;
    for (const auto& video : videos)
    {
        std::ofstream(folder / (std::string(video.name) + ".ogv"), std::ios::binary) << video.bytes;
        cases.push_back({std::string("video_") + video.name,
                         "#createNode \"videoNode\" \"" + std::string(video.name) + ".ogv\"", -1, "FAILED",
                         ""});
    }
    // Sparse: two gigabytes of nothing on disk.
    std::ofstream(folder / "big.ogv", std::ios::binary).close();
    fs::resize_file(folder / "big.ogv", 2'000'000'000ull);
    cases.push_back({"video_big", "#createNode \"videoNode\" \"big.ogv\"", -1, "FAILED", ""});
    // A megabyte declaring 16384 x 16384 pixels: refused on its header, by the budget or the
    // device's image limits, both naming the picture.
    std::ofstream(folder / "huge.png", std::ios::binary) << pngbytes::hugePicture();
    cases.push_back({"picture_huge", "#setAttributeValue $picture \"" + media + "huge.png\"", -1, "FAILED",
                     "picture " + media + "huge.png "});
    return cases;
}

// Random cases over the builders, sizes from harmless to past every bound, each cancelled at a
// random time unless it ends first.
std::vector<Case> randomCases(int count, unsigned seed)
{
    std::mt19937 random(seed);
    auto draw = [&random](int low, int high)
    { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Case> cases;
    for (int i = 0; i < count; ++i)
    {
        Case c;
        c.name = "random_" + std::to_string(seed) + "_" + std::to_string(i);
        c.expected = "ANY";
        switch (draw(0, 5))
        {
        case 0:
            c.text = fanOut(draw(4, 22), draw(1, 50));
            break;
        case 1:
            c.text = gaussFanOut(draw(0, 8), draw(1, 8192), draw(1, 4096), draw(0, 54));
            break;
        case 2:
            c.text = widths(static_cast<size_t>(draw(1, 400)));
            break;
        case 3:
            c.text = text(static_cast<size_t>(draw(1, 4 << 20))) + repeated("$s ", draw(1, 2000));
            break;
        case 4:
            c.text = text(static_cast<size_t>(draw(1, 1 << 20))) + nestedCalls(draw(1, 300));
            break;
        default:
            c.text =
                chain(draw(1, 20), draw(1, 30000), draw(0, 1) ? "#connectNode $n $m" : "#connectNode $m $n");
            break;
        }
        // A scene may ask for work without end (frames, paths, large images); a cancel ends it.
        c.cancelMs = draw(3000, 20000);
        cases.push_back(c);
    }
    return cases;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: corvane_hostile_cases DATA [--random N] [--seed S]\n";
        return 2;
    }
    int randomCount = 0;
    unsigned seed = 1;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--random")
            randomCount = std::atoi(argv[i + 1]);
        else if (option == "--seed")
            seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else
        {
            std::cerr << "corvane_hostile_cases: unknown option " << option << "\n";
            return 2;
        }
    }
    const fs::path data = argv[1];
    const fs::path folder = data / media;
    writeShortSceneMedia(data);
    std::vector<Case> cases = fixedCases();
    for (Case& c : mediaCases(folder))
        cases.push_back(c);
    for (Case& c : randomCases(randomCount, seed))
        cases.push_back(c);
    for (const Case& c : cases)
    {
        const std::string scene = "hostile_" + c.name + ".scene";
        std::ofstream(folder / scene, std::ios::binary) << shortScene() << c.text << "\n";
        std::cout << c.name << "|" << c.cancelMs << "|" << c.expected << "|" << c.error << "|" << scene
                  << "\n";
    }
    return 0;
}
