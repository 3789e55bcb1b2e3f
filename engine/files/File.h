#pragma once

#include "engine/files/IOException.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace QXE
{

// Module-wide folders that data-file names are relative to; a non-empty folder gets a
// trailing "/".
void setReadFolder(const std::string& folder);
void setWriteFolder(const std::string& folder);

// fopen of a UTF-8 path; null when it does not open (folders do not open as files).
// Throws FileNotExistsException for an empty path or mode.
FILE* fopenUtf8(const std::string& path, const std::string& mode);

// One data file below the read or write folder. A file missing under its name may be
// stored flat under the read folder as "raw/" + rawName. A read-mode file is opened confined to
// its folder (as is its raw/ stand-in): a name or link leading out of it, or anything but a
// regular file, raises FileRefusedException. Read-mode files can be loaded into memory, after
// which reads, seeks and line reads are served from the copy.
class File
{
public:
    enum Mode
    {
        READ = 0,
        WRITE = 1,
        APPEND = 2
    };
    enum FolderKind
    {
        READ_FOLDER = 0,
        WRITE_FOLDER = 1
    };
    enum Error
    {
        NO_ERROR = 0,
        NOT_OPENED = -1,
        NO_MEMORY = -2,
        NO_FOLDER = -3
    };

    File(const std::string& name, int mode, int folderKind);
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void open();
    void makeRawName();
    // Bytes in the file (64-bit: a data file may pass 2 GB), -1 before it is open.
    std::int64_t size();
    void loadToMemory();
    std::size_t read(void* destination, std::size_t itemSize, std::size_t itemCount);
    // whence: 0 start, 1 current position, 2 end. Returns 0 or -1.
    int seek(long offset, int whence);
    int getError() const { return error; }

    void close();
    static bool exists(const std::string& name);
    // The whole content, zero-terminated; owned by the file.
    char* getBuffer();
    char* readLine(char* destination, int capacity);
    std::size_t write(const void* data, std::size_t itemSize, std::size_t itemCount);
    bool eof();

    std::string fullPath;
    std::string rawPath;
    std::string rawName;
    std::string name;
    int folderKind;
    FILE* file = nullptr;
    std::int64_t fileSize = -1;
    int error = NO_ERROR;
    std::unique_ptr<char[]> buffer;
    char* position = nullptr;
    bool inMemory = false;
    int mode;
    // When set, a whole-file read stops with ReadCancelledException once the flag is.
    const std::atomic<bool>* cancelFlag = nullptr;

private:
    void openConfined();
    void createDirectories();
    void readWholeFile();
    const char* end() const { return buffer.get() + static_cast<std::ptrdiff_t>(fileSize); }
};

// A data file opened by its constructor; in read mode its whole content is loaded into
// memory and the handle closed.
class AssetFile : public File
{
public:
    explicit AssetFile(const std::string& name);
    AssetFile(const std::string& name, int mode, int folderKind);
};

} // namespace QXE
