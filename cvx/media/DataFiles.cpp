#include "cvx/media/DataFiles.h"

#include "engine/files/ConfinedOpen.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <ext/stdio_filebuf.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace cvx
{

namespace detail
{

bool isFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace detail

namespace
{

std::unique_ptr<std::istream> openBinary(const std::string& path)
{
    if (path.empty() || detail::isFolder(path))
        return nullptr;
    auto stream = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!stream->is_open())
        return nullptr;
    return stream;
}

// Reads through the descriptor the confined open checked, and closes it when it goes.
class DescriptorStream : public std::istream
{
public:
    explicit DescriptorStream(QXE::FileDescriptor descriptor)
        : std::istream(nullptr), buffer_(descriptor.release(), std::ios::in | std::ios::binary)
    {
        rdbuf(&buffer_);
    }

private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
};

std::size_t streamLength(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return end > 0 ? static_cast<std::size_t>(end) : 0;
}

} // namespace

std::unique_ptr<std::istream> openFile(const std::string& folder, const std::string& name)
{
    QXE::ConfinedFile file = QXE::openConfined(folder, name);
    switch (file.outcome)
    {
    case QXE::Confinement::OPENED:
        return std::make_unique<DescriptorStream>(std::move(file.descriptor));
    case QXE::Confinement::MISSING:
        throw std::runtime_error("File not found: " + folder + "/" + name);
    default:
        throw QXE::FileRefusedException(name, file.outcome);
    }
}

std::unique_ptr<std::istream> openFileWithSize(const std::string& folder, const std::string& name,
                                               std::size_t& size)
{
    auto stream = openFile(folder, name);
    size = streamLength(*stream);
    return stream;
}

} // namespace cvx

std::unique_ptr<std::istream> OpenResource(const char* path, bool logMissing)
{
    const std::string text = path ? path : "";
    try
    {
        zu::log::dispatch(zu::log::INFO, zu::format("OpenResource: %s", text));
        auto stream = cvx::openBinary(text);
        if (!stream && logMissing)
            zu::log::dispatch(zu::log::ERROR, zu::format("File not found: %s", text));
        return stream;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

std::unique_ptr<std::istream> OpenResourceWithSize(const char* path, std::size_t& size, bool logMissing)
{
    auto stream = OpenResource(path, logMissing);
    size = stream ? cvx::streamLength(*stream) : 0;
    return stream;
}
