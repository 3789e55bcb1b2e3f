// The engine's track files: every tree the file holds, each evaluated over its time range and
// copied.
#include "engine/files/File.h"
#include "engine/files/RunContext.h"
#include "engine/graph/Track.h"
#include "tools/fuzz/FuzzInput.h"

#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = corvane::fuzz::scratchFolder();
    corvane::fuzz::writeFile(folder + "/track", data, size);
    QXE::RunContext run(folder, "", nullptr);
    try
    {
        QXE::AssetFile file(QXE::RunFolder(run), "track");
        // A track file holds one tree; the loop also reads what follows it as the loaders would
        // read a second one.
        for (int tree = 0; tree < 4 && !file.eof(); ++tree)
        {
            std::unique_ptr<QXE::TrackNode> root;
            QXE::loadTrack(root, file);
            if (!root)
                break;
            float value[4] = {};
            for (float t : {-1.0f, 0.0f, 0.016f, 0.5f, 3.0f, 60.0f, 1e9f})
                QXE::evaluateTrack(value, root.get(), t, 0.0f);
            const std::unique_ptr<QXE::TrackNode> copy = QXE::copyTrack(root.get());
            QXE::evaluateTrack(value, copy.get(), 1.0f, 0.5f);
        }
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
