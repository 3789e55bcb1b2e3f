/*
 * Counts written bytes for the whole run and for the current file; beginFile restarts only the
 * file's part, and advance recomputes both fractions.
 */
#include "syncdir/src/SyncDir.h"

namespace syncdir
{

void SyncProgress::reset()
{
    *this = SyncProgress();
}

void SyncProgress::beginFile(const SyncItem& item)
{
    currentPath = item.localPath.string();
    fileSize = item.size;
    fileWritten = 0;
    fileProgress = 0.0f;
}

void SyncProgress::advance(std::int64_t bytes)
{
    totalWritten += bytes;
    fileWritten += bytes;
    fileProgress = fileSize <= 0 ? 0.0f : static_cast<float>(fileWritten) / static_cast<float>(fileSize);
    if (totalBytes <= 0)
    {
        totalProgress = 0.0f;
        return;
    }
    totalProgress = static_cast<float>(totalWritten) / static_cast<float>(totalBytes);
    // Scales the needed bytes by the total fraction: 400 needed at 0.25 gives 100.
    downloadedEstimate =
        bytesNeeded <= 0 ? 0 : static_cast<std::int64_t>(static_cast<float>(bytesNeeded) * totalProgress);
}

} // namespace syncdir
