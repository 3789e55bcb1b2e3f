#pragma once

#include "engine/graph/MeshFactory.h"
#include "engine/hooks/PlainFactories.h"
#include "engine/materials/TextureFactory.h"
#include "engine/scene/SceneHandler.h"
#include "engine/test/EngineTesting.h"

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace enginetest
{

// Records every texture and geometry it is asked for.
class RecordingFactories : public QXE::PlainFactories
{
public:
    std::unique_ptr<QXE::Texture> create(std::unique_ptr<QXE::Image> image, bool flag) override
    {
        auto texture = PlainFactories::create(std::move(image), flag);
        textures.push_back(texture.get());
        return texture;
    }
    std::unique_ptr<QXE::Mesh3> create(const std::string& name) override
    {
        geometryNames.push_back(name);
        return PlainFactories::create(name);
    }

    std::vector<QXE::Texture*> textures;
    std::vector<std::string> geometryNames;
};

class TestHandler : public QXE::SceneHandler
{
public:
    TestHandler() = default;
    // Reading below the place.
    explicit TestHandler(const QXE::RunFolder& place) { files = place; }
    QXE::TextureFactory* getTextureFactory() override { return &factories; }
    QXE::MeshFactory* getMeshFactory() override { return &factories; }
    RecordingFactories factories;
};

// A read folder, an OS object that records notes and a handler that reads below it.
class SceneFolder : public DataFolder
{
protected:
    void SetUp() override
    {
        DataFolder::SetUp();
        handler.files = files;
    }

    RecordingOS os;
    TestHandler handler;
};

// The same with the scene's files below "scene/", as a scene XML's "datapath" puts them.
class SceneDataFolder : public SceneFolder
{
protected:
    void SetUp() override
    {
        SceneFolder::SetUp();
        handler.dataPath = "scene/";
    }
};

// Runs a case under a decimal-comma C locale, as a Qt program has it.
class CommaLocale
{
public:
    CommaLocale() : saved(std::setlocale(LC_ALL, nullptr))
    {
        EXPECT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

private:
    std::string saved;
};

} // namespace enginetest
