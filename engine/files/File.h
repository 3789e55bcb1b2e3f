#pragma once

#include "engine/files/ConfinedOpen.h"
#include "engine/files/IOException.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace QXE
{

class RunContext;

// Module-wide folders that data-file names are relative to; a non-empty folder gets a
// trailing "/". The scene engine's loaders name their files relative to these, as the engine's
// file interface has it; a reader given its folder explicitly does not use them.
void setReadFolder(const std::string& folder);
void setWriteFolder(const std::string& folder);

// One data file below the read or write folder, or below a folder given to it. A file missing
// under its name may be stored flat under the read folder as "raw/" + rawName. Every open goes
// through the confined open of its folder: a read-mode file (and its raw/ stand-in) whose name or
// link leads out of it, or that is anything but a regular file, raises FileRefusedException; a
// written file is written as ConfinedWrite writes it, never through a link, and takes its name when
// it is closed (REPLACE for WRITE, APPEND for APPEND). Read-mode files can be loaded into memory,
// after which reads, seeks and line reads are served from the copy.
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

    // Relative to the module-wide folder of that kind.
    File(const std::string& name, int mode, int folderKind);
    // Relative to folder; with a run, a whole-file read stops with ReadCancelledException once the
    // run is cancelled.
    File(const DataFolder& folder, const std::string& name, int mode, const RunContext* run = nullptr);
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

    // Closes the file; a written file takes its name now, unless a write failed (then the file
    // that had the name keeps it).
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

private:
    DataFolder folderForReading() const;
    void openConfined();
    void openForWriting();
    void readWholeFile();
    const char* end() const { return buffer.get() + static_cast<std::ptrdiff_t>(fileSize); }

    // Set when the file was given its folder.
    DataFolder folder_;
    bool givenFolder_ = false;
    const RunContext* run_ = nullptr;
    std::unique_ptr<ConfinedWrite> written_;
};

// A data file opened by its constructor; in read mode its whole content is loaded into
// memory and the handle closed.
class AssetFile : public File
{
public:
    explicit AssetFile(const std::string& name);
    AssetFile(const std::string& name, int mode, int folderKind);
    AssetFile(const DataFolder& folder, const std::string& name, int mode, const RunContext* run = nullptr);
};

} // namespace QXE
