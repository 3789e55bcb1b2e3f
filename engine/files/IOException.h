#pragma once

#include <exception>
#include <string>

namespace QXE
{

// Base of the data-file errors; what() is the message.
class IOException : public std::exception
{
public:
    explicit IOException(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

class FileNotExistsException : public IOException
{
public:
    explicit FileNotExistsException(const std::string& path) : IOException("The file does not exist=" + path)
    {
    }
};

class FileNotValidWorkingDirectoryException : public IOException
{
public:
    explicit FileNotValidWorkingDirectoryException(const std::string& folder)
        : IOException("Invalid working directory:" + folder)
    {
    }
};

class FileNotEnoughtMemory : public IOException
{
public:
    FileNotEnoughtMemory() : IOException("QXE_IO_NO_ENOUGHT_MEMORY") {}
};

} // namespace QXE
