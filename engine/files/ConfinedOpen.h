#pragma once

#include "engine/files/IOException.h"

#include <cstdint>
#include <string>

namespace QXE
{

// A file descriptor, closed when it goes.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// What a confined open found.
enum class Confinement
{
    OPENED,           // a regular file inside the folder
    MISSING,          // the name leads to nothing that opens
    ABSOLUTE_PATH,    // the name is absolute
    PARENT_STEP,      // the name has a ".." step
    LINK_OUTSIDE,     // a link on the way leads out of the folder
    NOT_REGULAR_FILE, // a folder, FIFO, device or socket
};

// The refusal as the data files' errors word it ("a link leads outside the data folder"); empty
// for OPENED and MISSING.
std::string refusalReason(Confinement outcome);

struct ConfinedFile
{
    Confinement outcome = Confinement::MISSING;
    // Open for reading when OPENED; every read goes through it, never through the name again.
    FileDescriptor descriptor;
    // From fstat of the descriptor.
    std::uint64_t size = 0;
};

enum class ResolveWay
{
    KERNEL_WHERE_AVAILABLE, // openat2 with RESOLVE_BENEATH, the walk where the kernel lacks it
    COMPONENT_WALK,         // one openat per step, with O_NOFOLLOW
};

// Opens name below folder for reading, never leaving the folder on the way: an absolute name, a
// ".." step or a link whose target lies outside is refused; a link inside the folder, relative or
// absolute, is followed. Every step opens with O_NONBLOCK, so a FIFO never blocks, and only a
// regular file is opened (fstat of what was opened). Throws nothing.
ConfinedFile openConfined(const std::string& folder, const std::string& name,
                          ResolveWay way = ResolveWay::KERNEL_WHERE_AVAILABLE);

// A data file the confined open refused; also "does not exist" for handlers of missing files.
class FileRefusedException : public FileNotExistsException
{
public:
    FileRefusedException(const std::string& name, Confinement why)
        : FileNotExistsException(name), path(name), reason(refusalReason(why))
    {
        message = "path '" + path + "' refused: " + reason;
    }

    std::string path;
    std::string reason;
};

// A read that stopped because its run was cancelled.
class ReadCancelledException : public IOException
{
public:
    explicit ReadCancelledException(const std::string& path)
        : IOException("reading " + path + " was cancelled")
    {
    }
};

} // namespace QXE
