// Writes the generated scene into a folder (the engine read folder of the path tracer) and
// loads it once with the engine, which writes the level-of-detail files a load needs, so a
// later load never writes into the bundle.
#include "cvx/media/Image.h"
#include "cvx/media/PNG.h"
#include "engine/files/File.h"
#include "engine/files/RunContext.h"
#include "engine/hooks/PlainFactories.h"
#include "engine/scene/SceneHandler.h"
#include "tools/scenegen/format/DravokScene.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace
{

// Loads as the path tracer does: no material textures, the ETC1 picture folder.
class GeneratorHandler : public QXE::SceneHandler
{
public:
    GeneratorHandler()
    {
        loadTextures = false;
        setTextureCompression("ETC1");
    }
    QXE::TextureFactory* getTextureFactory() override { return &factories; }
    QXE::MeshFactory* getMeshFactory() override { return &factories; }

private:
    QXE::PlainFactories factories;
};

void writeScene(const std::filesystem::path& out)
{
    const scenegen::DravokScene scene;
    for (const auto& [name, bytes] : scene.files())
    {
        std::filesystem::create_directories((out / name).parent_path());
        scenegen::writeFile((out / name).string(), bytes);
    }
    for (const scenegen::Picture& p : scene.pictures())
    {
        std::filesystem::create_directories((out / p.path).parent_path());
        cvx::Image image(p.width, p.height, cvx::Image::RGBA);
        image.pixels = p.rgba;
        cvx::PNG::save(image, (out / p.path).string(), false);
    }
}

int loadOnce(const std::filesystem::path& out)
{
    QXE::RunContext run(out.string(), out.string(), nullptr);
    GeneratorHandler handler;
    handler.files = QXE::RunFolder(run);
    return handler.Process_Load(1024, scenegen::DravokScene::sceneFile);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <engine read folder>\n", argv[0]);
        return 2;
    }
    try
    {
        const std::filesystem::path out = std::filesystem::absolute(argv[1]);
        writeScene(out);
        if (const int code = loadOnce(out))
        {
            std::fprintf(stderr, "scenegen: the written scene does not load (code %d)\n", code);
            return 1;
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "scenegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
