#pragma once

#include "engine/files/ChargedRead.h"
#include "engine/files/IOException.h"
#include "zu/ConfinedOpen.h"
#include "zu/FileWrite.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace QXE
{

class RunContext;

// Where a loader's data files are: a folder opened once, below its run's read folder, and the run
// whose budget holds what is read from it and whose cancel ends a read. Copies share the folder.
struct RunFolder
{
    RunFolder() = default;
    // The run's read folder.
    explicit RunFolder(RunContext& run);
    RunFolder(RunContext& run, zu::DataFolder folder) : run(&run), folder(std::move(folder)) {}

    // The folder name below this one, for the same run, reached as the confined open reaches a file.
    RunFolder below(const std::string& name) const;

    RunContext* run = nullptr;
    zu::DataFolder folder;
};

// One data file below a run's folder. A file missing under its name may be stored flat under the
// folder as "raw/" + rawName. Every open goes through the confined open of the folder, opened
// once: a read-mode file (and its raw/ stand-in) whose name or link leads out of it, or that is
// anything but a regular file, raises FileRefusedException; a written file is written as
// ConfinedWrite writes it, never through a link, and takes its name when it is closed (REPLACE for
// WRITE, APPEND for APPEND). Read-mode files can be loaded into memory as readCharged reads them:
// sized and charged to the run's budget first, held while loaded, stopped by the run's cancel
// (RunStop); reads, seeks and line reads are then served from the copy.
class File
{
public:
    enum Mode
    {
        READ = 0,
        WRITE = 1,
        APPEND = 2
    };
    enum Error
    {
        NO_ERROR = 0,
        NOT_OPENED = -1,
        NO_MEMORY = -2,
        NO_FOLDER = -3
    };

    // Below the place's folder; a place without a run or a folder raises
    // FileNotValidWorkingDirectoryException.
    File(const RunFolder& place, const std::string& name, int mode);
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
    static bool exists(const RunFolder& place, const std::string& name);
    // The whole content, zero-terminated; owned by the file.
    char* getBuffer();
    char* readLine(char* destination, int capacity);
    std::size_t write(const void* data, std::size_t itemSize, std::size_t itemCount);
    bool eof();

    std::string fullPath;
    std::string rawPath;
    std::string rawName;
    std::string name;
    // What the loaded copy is charged as in the run's budget; the file's path unless set.
    std::string what;
    FILE* file = nullptr;
    std::int64_t fileSize = -1;
    int error = NO_ERROR;
    // The loaded copy, with its charge.
    std::optional<HeldBytes> buffer;
    char* position = nullptr;
    bool inMemory = false;
    int mode;

private:
    void openConfined();
    void openForWriting();
    void readWholeFile();
    const char* end() const { return buffer->bytes.data() + static_cast<std::ptrdiff_t>(fileSize); }

    RunFolder place_;
    std::unique_ptr<zu::ConfinedWrite> written_;
};

// A data file opened by its constructor; in read mode its whole content is loaded into
// memory and the handle closed.
class AssetFile : public File
{
public:
    AssetFile(const RunFolder& place, const std::string& name, int mode = READ);
};

} // namespace QXE
