#pragma once

// What the cases of the host's files make on the disk, and the child processes they run work in.

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace userfiles
{

void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray bytesOf(const QString& path);
// A file of that size that takes no room on the disk.
void makeSparse(const QString& path, qint64 size);
void makeFifo(const QString& path);
bool isFifo(const QString& path);
// What the link at path says, as it says it; empty when no link stands there.
std::string linkTarget(const QString& path);
// One test's result list of one result, of the first configuration, on that device.
std::string resultListJson(const std::string& testId, const std::string& deviceName);

// The names below a folder, its folders' names followed by theirs, sorted.
QStringList filesBelow(const QString& folder);

// Runs work in a child process after prepare, and gives what the child reported.
std::string inChild(const std::function<void()>& prepare, const std::function<std::string()>& work);
// Runs work in a child process that may write no file larger than limit bytes, as on a full disk
// (a write past it fails with EFBIG), and gives what the child reported.
std::string inChildWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& work);
// Runs work in a child process as another user than root when the cases run as root (nobody), so
// that a folder without write permission is read-only for it too; as the same user otherwise.
std::string inChildAsAnotherUser(const std::function<std::string()>& work);

} // namespace userfiles
