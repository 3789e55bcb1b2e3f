#pragma once

// What a case makes of the machine for a process of its own: mounts of its own (a small file system
// filled to the last byte, a full disk; a kernel file whose read fails midway, a failing disk),
// seen by it and its children alone and gone with them.

#include <QString>
#include <functional>
#include <string>

namespace guitest
{

// Moves this process into a mount namespace of its own (in a user namespace of its own first when
// not root), its mounts kept from the machine's. Only a process of one thread can: a child fresh
// from fork, a program before its first thread. Empty when done, else why not.
std::string enterOwnMounts();

// A file system of bytes in memory at folder, which is made when missing. Empty or why not.
std::string mountSmallFileSystem(const QString& folder, qint64 bytes);

// Fills the file system that holds folder to its last byte with the file "filler" in folder. Empty
// when a new file there then takes no byte ("No space left on device"), else what happened.
std::string fillFileSystem(const QString& folder);

// A file of the kernel's that opens as a regular file and whose read fails with EIO (an unused
// power attribute of a device); empty when this machine shows none.
QString failingKernelFile();

// Mounts the folder from at the folder to. Empty or why not.
std::string bindFolder(const QString& from, const QString& to);
// Mounts the folder again at itself, read-only: what is made or written below it fails with EROFS.
// Empty or why not.
std::string bindReadOnly(const QString& folder);

// Runs work in a child process that has its mounts to itself (enterOwnMounts), after prepare has
// mounted what the work needs there (empty, or why it could not), and that shares this process's
// memory and descriptors, as withFileSizeLimit's child does (GuiTest.h): what the work changes, a
// page it shows and clicks, is the case's, while the mounts go with the child. The calling thread
// waits for it. Empty when the work ran, else why the mounts could not be made (the case skips); a
// child that does not end normally is a failure of the case.
std::string inOwnMounts(const std::function<std::string()>& prepare, const std::function<void()>& work);

} // namespace guitest
