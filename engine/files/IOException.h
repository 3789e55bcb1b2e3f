#pragma once

#include "zu/ConfinedOpen.h"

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

// A data file the confined open refused; also "does not exist" for handlers of missing files.
class FileRefusedException : public FileNotExistsException
{
public:
    FileRefusedException(const std::string& name, zu::Confinement why)
        : FileNotExistsException(name), path(name), reason(zu::refusalReason(why))
    {
        message = "path '" + path + "' refused: " + reason;
    }

    std::string path;
    std::string reason;
};

} // namespace QXE
