#pragma once

// Scenes and media of the video-compositions test as an attacker writes them, for its tests and for
// the hostile-input benchmark (tools/bench/hostile.sh): the short scene every case starts from, its
// picture and clip, and the texts the cases add to it.

#include <cstddef>
#include <filesystem>
#include <string>

namespace hostile
{

// Where scenes and their media lie below a read path.
inline const std::string media = "media/desktop/videoProc/";

// Four frames in two passes: the video turned and blurred on queue 0 beside the picture's hue
// change on queue 1, then tiles and a fade on queue 0. Reads media/picture.png and media/clip.ogv.
const std::string& shortScene();
// The short scene's picture (64 x 64) and clip (48 x 32, ten frames) below the read path.
void writeShortSceneMedia(const std::filesystem::path& readPath);

// Fade nodes on 1x1 images, two a layer, each reading both nodes of the layer below; the root reads
// both nodes of the top layer, so a pass walks 2^(layers + 1) paths, each recording a launch.
std::string fanOut(int layers, int frames);
// One Gaussian node of that radius on images of that size below layers of dummy nodes, two a
// layer, each reading both below: every pass runs the filter on each of 2^(layers + 1) paths.
std::string gaussFanOut(int layers, int width, int height, int radius);
// A fade node for each width from 1 to widths, each on images of its own of that width and one
// row, all below the root: a launch shape for every width.
std::string widths(size_t widths);
// count Gaussian nodes of that radius, each on images of its own one row high and of a width from 2
// on, all below the root: the node's two launches (a row and its transpose) make two launch shapes
// for every width, each compiled by the runtime before it runs.
std::string gaussWidths(int count, int radius);
// One fade node whose images are one pixel wider every frame: a new launch shape each frame.
std::string growingWidths(int frames);
std::string repeated(const std::string& text, int count);
// count variables, each set to value.
std::string variables(const std::string& value, int count);
// $preFrame calls blocks nested depth deep, each reading $s: every copy is a value of the frame's
// execution, kept until it ends.
std::string nestedCalls(int depth);
// Sets $s to a text of that many bytes.
std::string text(size_t bytes);
// Ends a block with a call of $name, then sets $name to a block that runs body count times (the
// script's counter is $k).
std::string loop(const std::string& name, int count, const std::string& body);

} // namespace hostile
