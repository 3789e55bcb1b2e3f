#pragma once

#include "engine/test/SceneTesting.h"
#include "tools/scenegen/format/MeshWriter.h"
#include "tools/scenegen/format/TrackWriter.h"

#include <functional>
#include <string>

namespace enginetest
{

// An OS object whose isRunning turns false once the condition holds.
class StoppingOS : public RecordingOS
{
public:
    bool isRunning() override { return !(stopWhen && stopWhen()); }
    std::function<bool()> stopWhen;
};

// Scene folders written file by file below "scene/", with helpers for the files every scene has.
class SceneFolderFixture : public DataFolder
{
protected:
    void SetUp() override
    {
        DataFolder::SetUp();
        handler.files = files;
        handler.dataPath = "scene/";
    }
    void file(const std::string& name, const std::string& bytes) const { write("scene/" + name, bytes); }
    void track(const std::string& name, float a, float b = 0.0f, float c = 0.0f, float d = 0.0f) const
    {
        const float value[4] = {a, b, c, d};
        file("animations/" + name, scenegen::trackBytes(*scenegen::constantTrack(value)));
    }
    void activeCamera(float index = 0.0f) const { track("xCam_control_active_index_track", index); }
    // A rigid triangle with texture coordinates.
    void triangle(const std::string& meshFile) const
    {
        scenegen::MeshRecord m;
        m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        m.normals = m.tangents = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        m.texCoords0 = m.texCoords1 = {{0, 0}, {1, 0}, {0, 1}};
        m.indices = {0, 1, 2};
        file("meshes/" + meshFile, scenegen::meshBytes(m));
    }
    // A scene XML at the read folder's top whose data path is "scene/".
    void settings(const std::string& xmlName, const std::string& extra = "") const
    {
        write(xmlName, "<XZB_SCENE_SETTINGS><datapath>scene/</datapath>" + extra + "</XZB_SCENE_SETTINGS>");
    }

    StoppingOS os;
    TestHandler handler;
};

} // namespace enginetest
