#pragma once

// A data folder for whole runs of the face-detection test: the kernels, cascade, clip and still
// picture of the built bundle, which the tests may spoil one by one; and such a run itself.

#include "tests/cl_peskar/FaceDetectionApp.h"
#include "tests/support/PluginTestSupport.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace facetest
{

inline const std::string cascadeFile = "media/common/facedetect/haarcascade_frontalface_alt.xml";
inline const std::string stillFile = "media/common/facedetect/stuttgart_facedetect1fps_720.png";
inline const std::string videoFile = "media/common/facedetect/stuttgart_facedetect1fps_720.ogg";
inline const std::string satKernel = "src_cl/common/facedetect/sat.cl";
inline const std::string cascadeKernel = "src_cl/common/facedetect/violajones.cl";

inline const std::vector<std::string> runFiles = {"src_gl/common/common/fsq.vs",
                                                  "src_gl/common/common/fsq.fs",
                                                  "src_cl/common/image_filters/yuv_to_rgba.cl",
                                                  "src_cl/common/image_filters/oggdecode.cl",
                                                  satKernel,
                                                  "src_cl/common/facedetect/createintensity.cl",
                                                  cascadeKernel,
                                                  cascadeFile,
                                                  stillFile,
                                                  videoFile};

inline void copyFromBundle(const plugintest::DataFolder& data, const std::string& name)
{
    const std::filesystem::path target = std::filesystem::path(data.readPath()) / name;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(std::filesystem::path(CORVANE_BUNDLE_DIR) / "data/cvx" / name, target,
                               std::filesystem::copy_options::overwrite_existing);
}

// A data folder holding every file a run reads.
class RunData : public plugintest::DataFolder
{
public:
    RunData() : plugintest::DataFolder({})
    {
        for (const std::string& name : runFiles)
            copyFromBundle(*this, name);
    }
    ~RunData() { std::filesystem::remove_all(outside_); }

    // A FIFO in the file's place.
    void makeFifo(const std::string& name) const
    {
        remove(name);
        ASSERT_EQ(mkfifo((std::filesystem::path(readPath()) / name).c_str(), 0600), 0);
    }
    // The file grown to that many bytes, all but its own a hole in it.
    void grow(const std::string& name, std::uint64_t bytes) const
    {
        std::filesystem::resize_file(std::filesystem::path(readPath()) / name, bytes);
    }
    // The file moved out of the data folder, a link to it in its place.
    void linkOutside(const std::string& name) const
    {
        const std::filesystem::path inside = std::filesystem::path(readPath()) / name;
        const std::filesystem::path moved = outside_ / inside.filename();
        std::filesystem::create_directories(outside_);
        std::filesystem::rename(inside, moved);
        std::filesystem::create_symlink(moved, inside);
    }

private:
    std::filesystem::path outside_ = std::filesystem::path(readPath()).parent_path().string() + ".outside";
};

// Runs the test object from its classes in a small window over a RunData folder.
class WholeRun
{
protected:
    WholeRun()
    {
        plugintest::holdDisplay();
        classes = std::make_unique<PluginClassRun>(320, 180);
    }

    void run(FaceDetectionApp& app, const zu::JsonValue& raw)
    {
        plugintest::runPassing(*classes, app, "cl_peskar", data, raw);
    }

    RunData data;
    std::unique_ptr<PluginClassRun> classes;
};

} // namespace facetest
