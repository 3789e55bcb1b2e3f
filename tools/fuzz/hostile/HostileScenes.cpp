/*
 * Builds a small working scene script and the script lines that, appended to it, make it costly in
 * paths, launch shapes, values or nesting. The builders only return text; nothing here runs a
 * script. The added lines must come after the short scene, because they use its $half and $q0 and
 * take effect by setting $frameCount, $preFrame or $prePass again. The layered scenes share one
 * generator, and nestedCalls is put together from repeated. The short scene's picture and clip are
 * the one thing written to disk.
 */
#include "tools/fuzz/hostile/HostileScenes.h"

#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "tests/support/TheoraEncoder.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace hostile
{

const std::string& shortScene()
{
    // The graph is split over the passes by $prePass. The root is $first, which pulls in $blur and
    // $tint, except where $passId is 1: there it is $fade, which pulls in $mosaic alone. $mosaic
    // reads $blurred and $fade reads $tinted without a connection to the nodes that fill them, so
    // the $first pass has to come before. The text ends in a line break, so appended lines start
    // on a line of their own.
    static const std::string scene = R"(
#setVariable $frameCount 4
#setVariable $passCount 2
#setVariable $queueCount 2
#setVariable $preFrame { #setVariable $framesStarted #compare $framesStarted + 1 }
#setVariable $framesStarted 0
#setVariable $frameId #createAttribute "valueAttribute" "float"
#setVariable $passId #createAttribute "valueAttribute" "int"
#setVariable $resultImage #createAttribute "imageAttribute" 64 64
#setVariable $q0 #createAttribute "valueAttribute" "int"
#setVariable $q1 #createAttribute "valueAttribute" "int"
#setAttributeValue $q1 1
#setVariable $videoImage #createAttribute "imageAttribute" 48 32
#setVariable $time #createAttribute "valueAttribute" "float"
#setVariable $step #createAttribute "valueAttribute" "float"
#setAttributeValue $step 0.04
#setVariable $clock #createNode "attributeOperationNode" "multiple" 1 "float"
#setNodeAttribute $clock 0 $frameId
#setNodeAttribute $clock 1 $step
#setNodeAttribute $clock 2 $time
#setVariable $video #createNode "videoNode" "clip.ogv"
#setNodeAttribute $video 0 $videoImage
#setNodeAttribute $video 1 $time
#setNodeAttribute $video 2 $q0
#connectNode $video $clock
#setVariable $turn #createNode "interpolate" 1 "float" [ 0.0 3.0 ] [ 0.0 90.0 ]
#setNodeAttribute $turn 0 $frameId
#setVariable $where #createAttribute "vectorAttribute" 2 "float"
#setAttributeValue $where [ 32.0 32.0 ]
#setVariable $size #createAttribute "vectorAttribute" 2 "float"
#setAttributeValue $size [ 1.0 1.0 ]
#setVariable $turned #createAttribute "imageAttribute" 64 64
#setVariable $transform #createNode "transformNode" 64 64
#setNodeAttribute $transform 0 $where
#setNodeAttribute $transform 1 #getNodeAttribute $turn 1
#setNodeAttribute $transform 2 $size
#setNodeAttribute $transform 3 $videoImage
#setNodeAttribute $transform 4 $turned
#setNodeAttribute $transform 6 $q0
#connectNode $transform $video
#connectNode $transform $turn
#setVariable $radius #createAttribute "valueAttribute" "int"
#setAttributeValue $radius 3
#setVariable $blurred #createAttribute "imageAttribute" 64 64
#setVariable $blur #createNode "gaussFilter"
#setNodeAttribute $blur 0 $turned
#setNodeAttribute $blur 1 $blurred
#setNodeAttribute $blur 2 $radius
#setNodeAttribute $blur 3 $q0
#connectNode $blur $transform
#setVariable $picture #createAttribute "imageAttribute" 64 64
#setAttributeValue $picture "media/desktop/videoProc/picture.png"
#setVariable $mode #createAttribute "valueAttribute" "int"
#setAttributeValue $mode 2
#setVariable $shift #createAttribute "valueAttribute" "float"
#setAttributeValue $shift 120.0
#setVariable $one #createAttribute "valueAttribute" "float"
#setAttributeValue $one 1.0
#setVariable $tinted #createAttribute "imageAttribute" 64 64
#setVariable $tint #createNode "convertColor"
#setNodeAttribute $tint 0 $picture
#setNodeAttribute $tint 1 $tinted
#setNodeAttribute $tint 2 $mode
#setNodeAttribute $tint 3 $shift
#setNodeAttribute $tint 4 $one
#setNodeAttribute $tint 5 $one
#setNodeAttribute $tint 6 $q1
#setVariable $tile #createAttribute "valueAttribute" "int"
#setAttributeValue $tile 6
#setVariable $tiled #createAttribute "imageAttribute" 64 64
#setVariable $mosaic #createNode "mosaic"
#setNodeAttribute $mosaic 0 $blurred
#setNodeAttribute $mosaic 1 $tiled
#setNodeAttribute $mosaic 2 $tile
#setNodeAttribute $mosaic 3 $tile
#setNodeAttribute $mosaic 4 $q0
#setVariable $half #createAttribute "valueAttribute" "float"
#setAttributeValue $half 0.5
#setVariable $fade #createNode "fade"
#setNodeAttribute $fade 0 $resultImage
#setNodeAttribute $fade 1 $tiled
#setNodeAttribute $fade 2 $tinted
#setNodeAttribute $fade 3 $half
#setNodeAttribute $fade 4 $q0
#connectNode $fade $mosaic
#setVariable $first #createNode "dummy"
#connectNode $first $blur
#connectNode $first $tint
#setVariable $prePass { #setVariable $rootNode $first
    #if #compare #getAttributeValue $passId == 1 { #setVariable $rootNode $fade } { } }
)";

    return scene;
}

// Has to run before anything that reads clip.ogv back to derive other videos from it. The files go
// where the scene's own picture path points, below the same media folder.
void writeShortSceneMedia(const std::filesystem::path& readPath)
{
    const std::filesystem::path folder = readPath / media;
    // An ofstream creates a file but not the folders above it, so this comes first; folders that
    // already exist are left as they are.
    std::filesystem::create_directories(folder);
    cvx::Image picture(64, 64, cvx::Image::RGBA);
    // The cast keeps the low byte: index 36 gives 252 and index 37 gives 259 - 256 = 3. As 7 is
    // odd, 256 bytes in a row hold each value once, alpha bytes included.
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<std::uint8_t>(i * 7);
    cvx::PNG::save(picture, (folder / "picture.png").string(), false);
    std::ofstream(folder / "clip.ogv", std::ios::binary) << theoraenc::patternClip(48, 32, 10);
}

namespace
{
// Nodes two a layer, each reading both nodes of the layer below (those of the bottom layer read
// bottom, when given), below a dummy root $top that reads the top layer and roots every pass.
std::string layered(int layers, char prefix, const std::function<std::string(const std::string&)>& make,
                    const std::string& bottom)
{
    // The text grows by two nodes a layer while the ways down from $top double: three layers are
    // six nodes reached in 2 + 4 + 8 = 14 ways, 22 layers are 44 nodes reached in 8,388,606. At
    // least one layer is needed, since $top names its nodes from layers - 1.
    std::string text;
    // Prefix f, layer 2 and side b give $f2b.
    auto node = [prefix](int layer, char side)
    { return std::string("$") + prefix + std::to_string(layer) + side; };
    // Goes from the bottom up, so that both nodes a connection names have been set by earlier
    // lines.
    for (int layer = 0; layer < layers; ++layer)
        for (const char side : {'a', 'b'})
        {
            const std::string name = node(layer, side);
            // What make returns must begin with the expression that creates the node, since it
            // becomes the variable's value; commands that use the name may follow it.
            text += "#setVariable " + name + " " + make(name) + "\n";
            if (layer > 0)
                text += "#connectNode " + name + " " + node(layer - 1, 'a') + " #connectNode " + name + " " +
                        node(layer - 1, 'b') + "\n";
            else if (!bottom.empty())
                text += "#connectNode " + name + " " + bottom + "\n";
        }
    // Setting $prePass again drops the short scene's choice by $passId, so each pass starts from
    // $top.
    return text + "#setVariable $top #createNode \"dummy\" #connectNode $top " + node(layers - 1, 'a') +
           " #connectNode $top " + node(layers - 1, 'b') +
           "\n#setVariable $prePass { #setVariable $rootNode $top }\n";
}
} // namespace

// All fades share the two one-pixel images, so more layers add launches and not image memory. The
// attribute slots follow the short scene's $fade: output, two inputs, mix, queue.
std::string fanOut(int layers, int frames)
{
    return "#setVariable $frameCount " + std::to_string(frames) +
           "\n#setVariable $dotIn #createAttribute \"imageAttribute\" 1 1"
           "\n#setVariable $dotOut #createAttribute \"imageAttribute\" 1 1\n" +
           layered(
               layers, 'f',
               [](const std::string& name)
               {
                   return "#createNode \"fade\" #setNodeAttribute " + name + " 0 $dotOut #setNodeAttribute " +
                          name + " 1 $dotIn #setNodeAttribute " + name + " 2 $dotIn #setNodeAttribute " +
                          name + " 3 $half #setNodeAttribute " + name + " 4 $q0";
               },
               "");
}

// $g is created ahead of the layers because the bottom layer connects to it by name. The frame and
// pass counts stay those of the short scene.
std::string gaussFanOut(int layers, int width, int height, int radius)
{
    const std::string size = " " + std::to_string(width) + " " + std::to_string(height);
    return "#setVariable $big #createAttribute \"imageAttribute\"" + size +
           "\n#setVariable $blurredBig #createAttribute \"imageAttribute\"" + size +
           "\n#setVariable $bigRadius #createAttribute \"valueAttribute\" \"int\"\n#setAttributeValue "
           "$bigRadius " +
           std::to_string(radius) +
           "\n#setVariable $g #createNode \"gaussFilter\" #setNodeAttribute $g 0 $big #setNodeAttribute $g 1 "
           "$blurredBig #setNodeAttribute $g 2 $bigRadius #setNodeAttribute $g 3 $q0\n" +
           layered(
               layers, 'd', [](const std::string&) { return std::string("#createNode \"dummy\""); }, "$g");
}

// $in, $out and $f are set anew for each width; the connection to $top is what keeps the earlier
// nodes in the graph. The upper bound is included, so 3000 gives 3000 nodes and 6000 images.
std::string widths(size_t widths)
{
    std::string text = "#setVariable $top #createNode \"dummy\"\n";
    for (size_t w = 1; w <= widths; ++w)
    {
        const std::string size = " " + std::to_string(w) + " 1";
        text += "#setVariable $in #createAttribute \"imageAttribute\"" + size +
                " #setVariable $out #createAttribute \"imageAttribute\"" + size +
                " #setVariable $f #createNode \"fade\" #setNodeAttribute $f 0 $out #setNodeAttribute $f 1 $in"
                " #setNodeAttribute $f 2 $in #setNodeAttribute $f 3 $half #setNodeAttribute $f 4 $q0"
                " #connectNode $top $f\n";
    }
    return text + "#setVariable $prePass { #setVariable $rootNode $top }\n";
}

std::string gaussWidths(int count, int radius)
{
    std::string text = "#setVariable $top #createNode \"dummy\"\n#setVariable $radius #createAttribute "
                       "\"valueAttribute\" \"int\"\n#setAttributeValue $radius " +
                       std::to_string(radius) + "\n";
    // Starts at 2 because a 1 x 1 row equals its transpose and would give one shape instead of
    // two. A count of 63 covers widths 2 to 64.
    for (int w = 2; w < count + 2; ++w)
    {
        const std::string size = " " + std::to_string(w) + " 1";
        text += "#setVariable $in #createAttribute \"imageAttribute\"" + size +
                " #setVariable $out #createAttribute \"imageAttribute\"" + size +
                " #setVariable $g #createNode \"gaussFilter\" #setNodeAttribute $g 0 $in"
                " #setNodeAttribute $g 1 $out #setNodeAttribute $g 2 $radius #setNodeAttribute $g 3 $q0"
                " #connectNode $top $g\n";
    }
    return text + "#setVariable $prePass { #setVariable $rootNode $top }\n";
}

// $w is raised before the images are made, so the first frame has width 1 and the 400th width 400.
// The $preFrame block may name $f ahead of its creation, as it runs only once frames start. Mix
// and queue don't change and are set once, outside the block.
std::string growingWidths(int frames)
{
    return "#setVariable $frameCount " + std::to_string(frames) +
           "\n#setVariable $w 0\n#setVariable $preFrame { #setVariable $w #compare $w + 1 "
           "#setVariable $in #createAttribute \"imageAttribute\" $w 1 "
           "#setVariable $out #createAttribute \"imageAttribute\" $w 1 "
           "#setNodeAttribute $f 0 $out #setNodeAttribute $f 1 $in #setNodeAttribute $f 2 $in }\n"
           "#setVariable $f #createNode \"fade\" #setNodeAttribute $f 3 $half #setNodeAttribute $f 4 $q0\n"
           "#setVariable $prePass { #setVariable $rootNode $f }\n";
}

// Puts nothing between the copies, so the text must bring its own trailing space. A count of zero
// or less gives an empty string.
std::string repeated(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

// Names run from $v0 to $v followed by count - 1. The value is pasted in unquoted, so $s stays a
// reference for the script to resolve.
std::string variables(const std::string& value, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i)
        all += "#setVariable $v" + std::to_string(i) + " " + value + " ";
    return all;
}

// Depth 2 gives { #call { $s #call { $s } } } as the $preFrame block. $s must have been set, as
// text does, before the frame runs.
std::string nestedCalls(int depth)
{
    return "#setVariable $preFrame { " + repeated("#call { $s ", depth) + repeated("} ", depth) + "}\n";
}

// The filler has no quote or dollar sign, so nothing in it ends the quoted text early.
std::string text(size_t bytes)
{
    return "#setVariable $s \"" + std::string(bytes, 'x') + "\"\n";
}

// The caller must have left a block open, which the first closing brace here ends. $k is set
// inside that block, so each run of it counts afresh. The body runs before the test: count 3 takes
// $k through 2, 1 and 0 for three runs, and count 0 still runs it once. Body must leave $k alone,
// so these loops can't be nested.
std::string loop(const std::string& name, int count, const std::string& body)
{
    return "#setVariable $k " + std::to_string(count) + " #call $" + name + " }\n#setVariable $" + name +
           " { " + body + " #setVariable $k #compare $k - 1 #if #compare $k > 0 $" + name + " { } }\n";
}

} // namespace hostile
