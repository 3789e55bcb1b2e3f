#pragma once

// The program's file layer: every file of every folder (a run's data, the user's files, the sync,
// the login token, the server's files, lock files) is opened here, below a folder opened once,
// never through a link that leads out of it and never a FIFO or device. Reads go through
// zu/FileRead.h, writes through zu/FileWrite.h, and names in a folder are listed, renamed and
// removed through zu/FolderEntries.h.

#include <cstdint>
#include <memory>
#include <string>

namespace zu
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
    LINKED_NAME,      // a file written in place or read as the user's own is a link, or has a second name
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
    // The names the file has (hard links), from the same fstat.
    std::uint64_t names = 0;
};

enum class ResolveWay
{
    KERNEL_WHERE_AVAILABLE, // openat2 with RESOLVE_BENEATH, the walk where the kernel lacks it
    COMPONENT_WALK,         // one openat per step, with O_NOFOLLOW
};

class FolderWrite;

// A data folder opened once: every file below it is opened relative to its descriptor, so what a
// run reads and writes stays below the folder it was given, whatever is renamed later. Copies
// share the one open descriptor.
class DataFolder
{
public:
    // No folder: nothing is found below it.
    DataFolder() = default;

    // Opens the folder at path, which the program names, not the data: links on its way are
    // followed. An empty path, or a folder that does not open, gives one below which nothing is
    // found.
    static DataFolder openFolder(const std::string& path);
    // The folder at path, its missing folders made first (each counted in created), each one's
    // parent flushed so that what is later written in it survives a power cut. When it does not
    // open because a folder could not be made, errno says why that one could not (EROFS).
    static DataFolder createFolder(const std::string& path, int* created = nullptr);

    // The folder name below this one, reached as the confined open reaches a file: an absolute
    // name, a ".." step or a link leading out of this folder is refused, and every file below the
    // result is refused alike. Missing folders are made when create is set (counted in created),
    // each one's parent flushed; errno then says why one could not be, as createFolder's does.
    DataFolder below(const std::string& name, bool create = false, int* created = nullptr) const;

    // As given, ending in "/" unless empty: for messages and the full names of files below.
    const std::string& path() const { return path_; }
    int descriptor() const { return descriptor_ ? descriptor_->get() : -1; }
    explicit operator bool() const { return descriptor() >= 0; }
    // Why it was refused when below() refused it; OPENED or MISSING otherwise.
    Confinement refusal() const { return refusal_; }
    // Why a folder createFolder or below() made is not given ("cannot flush <parent> after making
    // <folder>: <why>"): the flush that keeps its name failed; empty otherwise.
    const std::string& failure() const { return failure_; }
    // A FolderWrite's folder before its commit: a file written in it is made under its own name
    // and flushed, and the commit flushes the folder once for all of them.
    bool writtenWhole() const { return writtenWhole_; }
    // The folder's own path as given (absolute) and as the kernel resolves it: an absolute link
    // target below either stays inside.
    const std::string& givenRoot() const { return given_; }
    const std::string& realRoot() const { return real_; }

private:
    friend class FolderWrite;
    static DataFolder unflushed(const std::string& path, const std::string& failure);

    std::shared_ptr<const FileDescriptor> descriptor_;
    std::string path_;
    std::string given_;
    std::string real_;
    Confinement refusal_ = Confinement::MISSING;
    std::string failure_;
    bool writtenWhole_ = false;
};

// Opens name below folder for reading, never leaving the folder on the way: an absolute name, a
// ".." step or a link whose target lies outside is refused; a link inside the folder, relative or
// absolute, is followed. Every step opens with O_NONBLOCK, so a FIFO never blocks, and only a
// regular file is opened (fstat of what was opened). Throws nothing.
ConfinedFile openConfined(const DataFolder& folder, const std::string& name,
                          ResolveWay way = ResolveWay::KERNEL_WHERE_AVAILABLE);
// The same below the folder at that path ("/" when empty), opened for this one open.
ConfinedFile openConfined(const std::string& folder, const std::string& name,
                          ResolveWay way = ResolveWay::KERNEL_WHERE_AVAILABLE);

} // namespace zu
