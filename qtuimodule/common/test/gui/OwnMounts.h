#pragma once

// What a case makes of the machine for a process of its own: mounts of its own (a small file system
// filled to the last byte, a full disk; a kernel file whose read fails midway, a failing disk),
// seen by it and its children alone and gone with them.

#include <QString>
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

} // namespace guitest
