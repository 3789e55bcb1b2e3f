// corvane_theoraenc: encodes frames as a 4:2:0 Ogg Theora video.
//   corvane_theoraenc -o OUT [--fps N[/D]] [--quality Q] FRAME.png...
//   corvane_theoraenc -o OUT [--fps N[/D]] [--quality Q] --pattern WxH --frames N
#include "cvx/media/PNG.h"
#include "engine/files/RunContext.h"
#include "tests/support/TheoraEncoder.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// What the command line asks for. After parseArguments exactly one source is set: either pattern
// with a size in settings, or a list of pictures whose size is not known until the first one is
// loaded.
struct Options
{
    std::string output;
    theoraenc::Settings settings;
    bool pattern = false;
    int frames = 0;
    std::vector<std::string> pictures;
};

// The whole text has to be a number: "25x" stops before the end and is refused, as are an empty
// text, a leading space and a value that does not fit an int. The caller's word for the value goes
// into the message.
int parseInt(const std::string& text, const char* what)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end)
        throw std::runtime_error(std::string("Invalid ") + what + ": " + text);
    return value;
}

// "W" + separator + "H", for sizes and frame rates.
std::pair<int, int> parsePair(const std::string& text, char separator, const char* what)
{
    // Splits at the first separator, so "30000/1001" gives 30000 and 1001, while "1/2/3" leaves
    // "2/3" for parseInt, which refuses it.
    const std::size_t at = text.find(separator);
    if (at == std::string::npos)
        throw std::runtime_error(std::string("Invalid ") + what + ": " + text);
    return {parseInt(text.substr(0, at), what), parseInt(text.substr(at + 1), what)};
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the next argument and moves the loop's index past it, so a value is not read again
        // as an option or a picture.
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::runtime_error("Missing value after " + arg);
            return argv[++i];
        };
        if (arg == "-o" || arg == "--output")
            options.output = value();
        else if (arg == "--fps")
        {
            const std::string fps = value();
            // A plain number sets the numerator only and leaves the denominator as it was.
            if (fps.find('/') == std::string::npos)
                options.settings.fpsNumerator = parseInt(fps, "frame rate");
            else
                std::tie(options.settings.fpsNumerator, options.settings.fpsDenominator) =
                    parsePair(fps, '/', "frame rate");
        }
        else if (arg == "--quality")
            options.settings.quality = parseInt(value(), "quality");
        else if (arg == "--pattern")
        {
            options.pattern = true;
            std::tie(options.settings.width, options.settings.height) = parsePair(value(), 'x', "size");
        }
        else if (arg == "--frames")
            options.frames = parseInt(value(), "frame count");
        else if (!arg.empty() && arg[0] == '-')
            throw std::runtime_error("Unknown option " + arg);
        else
            options.pictures.push_back(arg);
    }
    if (options.output.empty())
        throw std::runtime_error("No output file given (-o)");
    // Both sides are equal when both sources are given or neither is, so this one comparison
    // refuses the two wrong cases.
    if (options.pattern == !options.pictures.empty())
        throw std::runtime_error("Give either --pattern WxH --frames N or a list of PNG frames");
    // With pictures the list decides the frame count, whatever --frames said.
    if (!options.pattern)
        options.frames = static_cast<int>(options.pictures.size());
    return options;
}

// The loader wants a read folder and a name inside it, so the path is cut at its last slash:
// "shots/a.png" becomes "shots" and "a.png", and a bare name is read from the current folder.
cvx::Image loadPicture(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    QXE::RunContext run(slash == std::string::npos ? "." : path.substr(0, slash), "", nullptr);
    return cvx::PNG::load(run, run.readFolder(), slash == std::string::npos ? path : path.substr(slash + 1),
                          false);
}

// RGB bytes of a grey, RGB or RGBA picture (alpha is dropped).
void toRgb(const cvx::Image& image, std::uint8_t* rgb)
{
    // The target must have room for three bytes per pixel. A grey picture has one channel, which
    // is repeated for red, green and blue; with more channels the first three are copied.
    const unsigned int channels = cvx::Image::bytesPerPixel(image.format);
    const std::size_t count = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint8_t* p = image.pixels.data() + i * channels;
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = channels == 1 ? p[0] : p[c];
    }
}

// The first picture fixes the video's size, which is why the options are changed here. It is
// loaded once more when the encoder asks for frame 0. Frames are loaded on request, so a long list
// does not have to fit in memory, but a wrong size is only found when its frame is reached.
void encodePictures(std::ostream& out, Options& options)
{
    const cvx::Image first = loadPicture(options.pictures.front());
    options.settings.width = static_cast<int>(first.width);
    options.settings.height = static_cast<int>(first.height);
    theoraenc::encode(out, options.settings, options.frames,
                      [&](int index, std::uint8_t* rgb)
                      {
                          const cvx::Image picture =
                              loadPicture(options.pictures[static_cast<std::size_t>(index)]);
                          if (picture.width != first.width || picture.height != first.height)
                              throw std::runtime_error("Frame size differs from the first frame: " +
                                                       options.pictures[static_cast<std::size_t>(index)]);
                          toRgb(picture, rgb);
                      });
}

} // namespace

int main(int argc, char** argv)
{
    // Kept outside the try block so the handler can remove the file. It stays empty until the
    // arguments are parsed, so a wrong call removes nothing.
    std::string output;
    try
    {
        Options options = parseArguments(argc, argv);
        output = options.output;
        std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("Cannot write " + options.output);
        if (options.pattern)
            theoraenc::encodePattern(out, options.settings, options.frames);
        else
            encodePictures(out, options);
        // Closing writes out what is still buffered, so a full disk may show only now; the stream
        // is tested again afterwards.
        out.close();
        if (!out)
            throw std::runtime_error("Cannot write " + options.output);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "corvane_theoraenc: %s\n", error.what());
        // A half-written video is worse than none.
        if (!output.empty())
            std::remove(output.c_str());
        return 1;
    }
}
