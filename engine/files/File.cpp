/*
 * Opens, reads and writes a single data file below a run's folder, with open() choosing the read
 * or the write path from the mode. A read-mode file starts as a stdio stream and can be turned
 * into an in-memory copy; inMemory then decides which of the two serves reads, seeks and line
 * reads. Written data goes to a ConfinedWrite that close() commits, so results are settled at
 * close and not at write. The constructor only checks the place, so open() must come before any
 * transfer; AssetFile does both steps, and the load, in its constructor.
 */
#include "engine/files/File.h"

#include "engine/files/OS.h"
#include "engine/files/RunContext.h"
#include "zu/FileWrite.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace QXE
{

namespace
{

const char* modeText(int mode)
{
    switch (mode)
    {
    case File::READ:
        return "rb";
    case File::WRITE:
        return "wb";
    case File::APPEND:
        return "ab";
    default:
        return "";
    }
}

// Jenkins' one-at-a-time hash over the name's bytes taken as signed chars.
std::uint32_t oneAtATimeHash(const std::string& text)
{
    std::uint32_t h = 0;
    for (char c : text)
    {
        // The sign extension is part of the hash: byte 0xE9 counts as -23 and adds 0xFFFFFFE9,
        // whatever the platform's plain char is. Changing it would give such names another raw/
        // name.
        h += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

} // namespace

RunFolder::RunFolder(RunContext& run) : run(&run), folder(run.readFolder()) {}

RunFolder RunFolder::below(const std::string& name) const
{
    // A place without a run yields another empty place, which File's constructor then rejects.
    return run ? RunFolder(*run, folder.below(name)) : RunFolder();
}

// The folder's path and the name are joined with no separator added. The opens below use place_
// and name instead; fullPath serves as text for errors and as the budget label.
File::File(const RunFolder& place, const std::string& fileName, int openMode)
    : fullPath(place.folder.path() + fileName), name(fileName), mode(openMode), place_(place)
{
    if (!place.run || place.folder.path().empty())
    {
        error = NO_FOLDER;
        throw FileNotValidWorkingDirectoryException(place.folder.path());
    }
}

File::~File()
{
    // A written file destroyed without an explicit close() is committed here too.
    close();
}

void File::open()
{
    error = NO_ERROR;
    makeRawName();
    // The text serves only to validate the mode; the choice of how to open is made from mode
    // itself.
    const std::string openMode = modeText(mode);
    if (openMode.empty())
    {
        error = NOT_OPENED;
        throw FileNotExistsException(fullPath);
    }
    if (!buffer)
    {
        // Reopening first ends the previous use, which commits a file still being written. A file
        // whose copy is still held skips all this and keeps that copy.
        close();
        if (mode == READ)
            openConfined();
        else
            openForWriting();
        // Both helpers return quietly when nothing could be opened and throw by themselves on a
        // refusal, so this test turns the quiet case into the missing-file error.
        if (!file && !written_)
        {
            error = NOT_OPENED;
            throw FileNotExistsException(fullPath);
        }
    }
    size();
}

// The name below its folder, or else its raw/ stand-in below the read folder, each through the
// same confinement; the file is read through the descriptor that was checked.
void File::openConfined()
{
    zu::ConfinedFile opened = zu::openConfined(place_.folder, name);
    // Only a missing name falls back to raw/; a refused one is reported below under its own name.
    if (opened.outcome == zu::Confinement::MISSING)
    {
        opened = zu::openConfined(place_.folder, "raw/" + rawName);
        if (opened.outcome != zu::Confinement::OPENED && opened.outcome != zu::Confinement::MISSING)
        {
            error = NOT_OPENED;
            throw FileRefusedException("raw/" + rawName, opened.outcome);
        }
    }
    if (opened.outcome == zu::Confinement::MISSING)
        return;
    if (opened.outcome != zu::Confinement::OPENED)
    {
        error = NOT_OPENED;
        throw FileRefusedException(name, opened.outcome);
    }
    file = fdopen(opened.descriptor.get(), "rb");
    if (!file)
        return;
    // The stream owns the descriptor only once fdopen succeeded. Released earlier, a failure would
    // leak it; not released, it would be closed twice.
    opened.descriptor.release();
    fileSize = static_cast<std::int64_t>(opened.size);
}

// Relative to the folder's descriptor, never through a link: the folders on the way are made
// when missing. Every write goes through the confined write, which keeps the first failure.
void File::openForWriting()
{
    auto write = std::make_unique<zu::ConfinedWrite>(
        place_.folder, name, mode == WRITE ? zu::ConfinedWrite::REPLACE : zu::ConfinedWrite::APPEND);
    for (int i = 0; i < write->foldersCreated; ++i)
        note("Directory created.");
    if (write->outcome == zu::Confinement::MISSING)
        return;
    if (write->outcome != zu::Confinement::OPENED)
    {
        error = NOT_OPENED;
        throw FileRefusedException(name, write->outcome);
    }
    written_ = std::move(write);
    // From here fileSize counts the bytes that write() accepts.
    fileSize = 0;
}

void File::makeRawName()
{
    static const char digits[] = "0123456789abcdef";
    std::uint32_t h = oneAtATimeHash(name);
    std::string hex;
    // Digits come out lowest first and are put in front, without leading zeros: 0x1a gives "z1a".
    // Testing at the end of the loop makes a hash of 0 give "z0".
    do
    {
        hex.insert(hex.begin(), digits[h & 0xF]);
        h >>= 4;
    } while (h != 0);
    rawName = "z" + hex;
    rawPath = place_.folder.path() + "raw/" + rawName;
}

std::int64_t File::size()
{
    if (file && fileSize < 0)
    {
        // The position is restored so that asking for the size doesn't disturb a read in progress.
        const off_t here = ftello(file);
        if (fseeko(file, 0, SEEK_END) == 0)
            fileSize = static_cast<std::int64_t>(ftello(file));
        fseeko(file, here, SEEK_SET);
    }
    return fileSize;
}

// The file is read through its descriptor from the start, sized and charged before a byte is read.
void File::readWholeFile()
{
    std::fflush(file);
    if (fseeko(file, 0, SEEK_SET) != 0)
    {
        error = NOT_OPENED;
        throw FileNotExistsException(fullPath);
    }
    zu::ConfinedFile opened;
    opened.outcome = zu::Confinement::OPENED;
    opened.size = static_cast<std::uint64_t>(std::max<std::int64_t>(size(), 0));
    // The duplicate gives the read a descriptor of its own to close, while the stream stays usable
    // and is closed separately.
    opened.descriptor = zu::FileDescriptor(dup(fileno(file)));
    if (!opened.descriptor)
    {
        error = NO_MEMORY;
        throw FileNotEnoughtMemory();
    }
    buffer = readCharged(opened, *place_.run, what.empty() ? fullPath : what);
    // The count actually read replaces the earlier size, so that end() matches the buffer.
    fileSize = static_cast<std::int64_t>(buffer->bytes.size());
    position = buffer->bytes.data();
}

void File::loadToMemory()
{
    if (!file)
        return;
    error = NO_ERROR;
    readWholeFile();
    // Set only after the read succeeded; if it throws, the stream is still open and in charge.
    inMemory = true;
    std::fclose(file);
    file = nullptr;
}

std::size_t File::read(void* destination, std::size_t itemSize, std::size_t itemCount)
{
    if (itemSize == 0 || itemCount == 0)
        return 0;
    if (!inMemory)
        return file ? std::fread(destination, itemSize, itemCount, file) : 0;
    if (position >= end())
        return 0;
    const std::size_t remaining = static_cast<std::size_t>(end() - position);
    // Dividing avoids overflow in itemSize * itemCount. With 10 bytes left, 3 items of 4 don't fit
    // (10 / 4 = 2): all 10 bytes are copied, 2 is returned and the position is at the end.
    const bool whole = itemCount <= remaining / itemSize;
    const std::size_t bytes = whole ? itemSize * itemCount : remaining;
    std::memcpy(destination, position, bytes);
    position += bytes;
    return whole ? itemCount : bytes / itemSize;
}

int File::seek(long offset, int whence)
{
    if (!inMemory)
        return file ? std::fseek(file, offset, whence) : -1;
    long base;
    switch (whence)
    {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<long>(position - buffer->bytes.data());
        break;
    case SEEK_END:
        base = static_cast<long>(fileSize);
        break;
    default:
        return -1;
    }
    long target = 0;
    // Valid targets are 0 to fileSize - 1; on any other, or on overflow, the position stays where
    // it was. For 10 bytes, SEEK_END takes offsets -10 to -1.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target >= fileSize)
        return -1;
    position = buffer->bytes.data() + target;
    return 0;
}

void File::close()
{
    // Pointers from getBuffer() die here, as does position, which points into the same buffer.
    buffer.reset();
    position = nullptr;
    inMemory = false;
    if (file)
    {
        std::fclose(file);
        file = nullptr;
    }
    // A written file takes its name only whole: a failed write or flush leaves the old one.
    if (written_ && !written_->commit())
    {
        note("%s", written_->error().c_str());
        error = NOT_OPENED;
    }
    written_.reset();
}

bool File::exists(const RunFolder& place, const std::string& fileName)
{
    // The probe is never opened; it supplies the raw name, and its constructor throws for a place
    // without a run or folder.
    File probe(place, fileName, READ);
    probe.makeRawName();
    if (zu::openConfined(place.folder, fileName).outcome == zu::Confinement::OPENED)
        return true;
    return zu::openConfined(place.folder, "raw/" + probe.rawName).outcome == zu::Confinement::OPENED;
}

char* File::getBuffer()
{
    if (buffer)
        return buffer->bytes.data();
    if (!file)
        return nullptr;
    readWholeFile();
    return buffer->bytes.data();
}

char* File::readLine(char* destination, int capacity)
{
    if (!inMemory)
        return file ? std::fgets(destination, capacity, file) : nullptr;
    if (capacity <= 0)
        return nullptr;
    // A 0xFF byte ends the text as if the data ended there.
    auto atEnd = [this] { return position >= end() || static_cast<unsigned char>(*position) == 0xFF; };
    if (atEnd())
        return nullptr;
    int copied = 0;
    // One byte is kept for the terminator, and a line feed is copied too. With capacity 4,
    // "abcdef" comes out as "abc", then "def".
    while (copied < capacity - 1 && !atEnd())
    {
        const char c = *position++;
        destination[copied++] = c;
        if (c == '\n')
            break;
    }
    destination[copied] = '\0';
    return destination;
}

std::size_t File::write(const void* data, std::size_t itemSize, std::size_t itemCount)
{
    // The zero test comes first because itemSize is the divisor of the overflow check. A write
    // counts whole or not at all: the result is itemCount or 0.
    if (!written_ || itemSize == 0 || itemCount > SIZE_MAX / itemSize)
        return 0;
    if (!written_->write(data, itemSize * itemCount))
        return 0;
    fileSize += static_cast<std::int64_t>(itemSize * itemCount);
    return itemCount;
}

bool File::eof()
{
    // The end shows once every byte was read, so a last line without a line feed is still read.
    if (inMemory)
        return position >= end();
    return file ? std::feof(file) != 0 : true;
}

AssetFile::AssetFile(const RunFolder& place, const std::string& fileName, int openMode)
    : File(place, fileName, openMode)
{
    // Errors from opening or loading leave the constructor, so a read-mode object that exists
    // holds its content.
    open();
    if (mode == READ)
        loadToMemory();
}

} // namespace QXE
