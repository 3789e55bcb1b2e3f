// The synchronisation's stream-file reader: the input stands for the bytes of the stream file
// the server sends for a fixed manifest of a plain and a gzip-stored entry.
#include "syncdir/src/syncdir_http.h"
#include "tools/fuzz/FuzzInput.h"

#include <cstdlib>
#include <sstream>

namespace
{

// "hello\n" stored plain, then 1000 times "corvane " as one gzip member of 58 bytes; the seed
// corpus holds the stream file that matches.
const char* const manifest = R"({"version": 4, "compression": "gzip", "stream": "stream.bin",
  "last_update": "x", "files": {"required": [
  {"path": "a/plain.txt", "size": 6, "md5": "b1946ac92492d2347c6235b4d2611184"},
  {"path": "b.txt", "size": 8000, "zsize": 58, "md5": "c94ff9a155184bd36192c0214b251b5c"}]}})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    syncdir::SyncDirHttp sync;
    if (!sync.init("http://127.0.0.1:9/sync/manifest.json", corvane::fuzz::scratchFolder()))
        std::abort();
    sync.readManifest(manifest);
    for (const syncdir::StreamRange& range : syncdir::SyncDirHttp::buildStreamRanges(sync.syncItems()))
    {
        std::istringstream body(corvane::fuzz::text(data, size));
        try
        {
            sync.readRange(body, range);
        }
        catch (const std::exception&)
        {
        }
    }
    return 0;
}
