// zarvex_bake: the path tracer's data set from its scene.
//   zarvex_bake --scene <engine read folder> --out <folder>
//       writes the 25 data files of the scene "scene_dravok.xml" into the folder.
//   zarvex_bake --check <folder> [--scene <engine read folder>] [--rays <n>]
//       checks a data folder against the scene (by default the folder's own "data/"); exit 1 with
//       every fault on standard error when it fails.
//   zarvex_bake --scene <engine read folder> --obj <file> --time <ms>
//       writes every triangle, the animated ones posed at that time, as OBJ.

#include "tools/zarvex_bake/DataCheck.h"
#include "tools/zarvex_bake/SceneBake.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

namespace
{

const char* const sceneFile = "scene_dravok.xml";

int usage()
{
    std::fprintf(stderr, "usage: zarvex_bake --scene <folder> --out <folder>\n"
                         "       zarvex_bake --check <folder> [--scene <folder>] [--rays <n>]\n"
                         "       zarvex_bake --scene <folder> --obj <file> --time <ms>\n");
    return 2;
}

// Options as name -> value; false on a word that is no known option or lacks its value.
bool parse(int argc, char** argv, std::map<std::string, std::string>& options)
{
    for (int i = 1; i < argc; i += 2)
    {
        const std::string name = argv[i];
        if (name != "--scene" && name != "--out" && name != "--check" && name != "--rays" &&
            name != "--obj" && name != "--time")
            return false;
        if (i + 1 >= argc)
            return false;
        options[name] = argv[i + 1];
    }
    return true;
}

// A whole non-negative decimal number, or -1.
long number(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return -1;
    return std::strtol(text.c_str(), nullptr, 10);
}

int check(const std::map<std::string, std::string>& options)
{
    const std::string folder = options.at("--check");
    const std::string scene = options.count("--scene") ? options.at("--scene") : folder + "/data";
    zarvex::CheckOptions checkOptions;
    if (options.count("--rays"))
    {
        const long rays = number(options.at("--rays"));
        if (rays < 0)
            return usage();
        checkOptions.rays = int(rays);
    }
    zarvex::BakeScene baked(scene, sceneFile);
    const zarvex::DataCounts counts = baked.counts();
    const auto faults = zarvex::checkDataFolder(folder, counts, checkOptions);
    for (const std::string& fault : faults)
        std::fprintf(stderr, "%s\n", fault.c_str());
    if (!faults.empty())
    {
        std::fprintf(stderr, "zarvex_bake: %s fails its check (%zu faults)\n", folder.c_str(), faults.size());
        return 1;
    }
    std::printf("%s: %lld static and %lld dynamic triangles, tree and %d rays checked\n", folder.c_str(),
                static_cast<long long>(counts.staticTriangles),
                static_cast<long long>(counts.dynamicTriangles), checkOptions.rays);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    if (!parse(argc, argv, options))
        return usage();
    try
    {
        if (options.count("--check"))
            return check(options);
        if (!options.count("--scene"))
            return usage();
        if (options.count("--out"))
        {
            zarvex::BakeScene scene(options.at("--scene"), sceneFile);
            zarvex::bakeDataFolder(scene, options.at("--out"));
            return 0;
        }
        if (options.count("--obj") && options.count("--time"))
        {
            const long t = number(options.at("--time"));
            if (t < 0)
                return usage();
            zarvex::BakeScene scene(options.at("--scene"), sceneFile);
            zarvex::writeObj(scene, std::uint32_t(t), options.at("--obj"));
            return 0;
        }
        return usage();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zarvex_bake: %s\n", error.what());
        return 1;
    }
}
