#include "cvx/media/DataFiles.h"

#include "engine/files/ConfinedOpen.h"
#include "zu/Formatter.h"
#include "zu/Log.h"

#include <ext/stdio_filebuf.h>
#include <stdexcept>

namespace cvx
{

namespace
{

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

// The stream of an opened file, null for a missing one; a refusal raises it.
std::unique_ptr<std::istream> streamOf(QXE::ConfinedFile file, const std::string& name)
{
    switch (file.outcome)
    {
    case QXE::Confinement::OPENED:
        return std::make_unique<DescriptorStream>(std::move(file.descriptor));
    case QXE::Confinement::MISSING:
        return nullptr;
    default:
        throw QXE::FileRefusedException(name, file.outcome);
    }
}

// Logs the open under the path as the caller names it.
std::unique_ptr<std::istream> openResource(const std::string& folder, const std::string& name,
                                           const std::string& path, bool logMissing)
{
    zu::log::dispatch(zu::log::INFO, zu::format("OpenResource: %s", path));
    auto stream = streamOf(QXE::openConfined(folder, name), name);
    if (!stream && logMissing)
        zu::log::dispatch(zu::log::ERROR, zu::format("File not found: %s", path));
    return stream;
}

} // namespace

std::unique_ptr<std::istream> openFile(const std::string& folder, const std::string& name)
{
    if (auto stream = streamOf(QXE::openConfined(folder, name), name))
        return stream;
    throw std::runtime_error("File not found: " + folder + "/" + name);
}

std::unique_ptr<std::istream> openFile(const QXE::DataFolder& folder, const std::string& name)
{
    if (auto stream = streamOf(QXE::openConfined(folder, name), name))
        return stream;
    throw std::runtime_error("File not found: " + folder.path() + name);
}

std::unique_ptr<std::istream> openFileWithSize(const std::string& folder, const std::string& name,
                                               std::size_t& size)
{
    auto stream = openFile(folder, name);
    size = streamLength(*stream);
    return stream;
}

std::unique_ptr<std::istream> openFileWithSize(const QXE::DataFolder& folder, const std::string& name,
                                               std::size_t& size)
{
    auto stream = openFile(folder, name);
    size = streamLength(*stream);
    return stream;
}

} // namespace cvx

std::unique_ptr<std::istream> OpenResource(const std::string& folder, const std::string& name,
                                           bool logMissing)
{
    return cvx::openResource(folder.empty() ? "." : folder, name, folder + name, logMissing);
}

std::unique_ptr<std::istream> OpenResourceWithSize(const std::string& folder, const std::string& name,
                                                   std::size_t& size, bool logMissing)
{
    auto stream = OpenResource(folder, name, logMissing);
    size = stream ? cvx::streamLength(*stream) : 0;
    return stream;
}

std::unique_ptr<std::istream> OpenResource(const char* path, bool logMissing)
{
    const std::string text = path ? path : "";
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return cvx::openResource(".", text, text, logMissing);
    return cvx::openResource(text.substr(0, slash + 1), text.substr(slash + 1), text, logMissing);
}

std::unique_ptr<std::istream> OpenResourceWithSize(const char* path, std::size_t& size, bool logMissing)
{
    auto stream = OpenResource(path, logMissing);
    size = stream ? cvx::streamLength(*stream) : 0;
    return stream;
}
