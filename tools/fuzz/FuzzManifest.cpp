// The synchronisation's manifest reader and checks, then the stream ranges of what it accepted.
#include "syncdir/src/syncdir_http.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    syncdir::SyncDirHttp sync;
    if (!sync.init("http://127.0.0.1:9/sync/manifest.json", corvane::fuzz::scratchFolder()))
        return 0;
    try
    {
        sync.readManifest(corvane::fuzz::text(data, size));
    }
    catch (const std::exception&)
    {
        return 0;
    }
    syncdir::SyncDirHttp::buildStreamRanges(sync.syncItems());
    return 0;
}
