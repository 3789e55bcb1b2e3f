#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace guard::testing
{

// The X server's screen-saver and DPMS settings are shared by every test that runs on
// one display at the same time: a case that changes them holds this lock while it does.
class DisplaySettingsLock
{
public:
    DisplaySettingsLock()
    {
        const char* display = std::getenv("DISPLAY");
        std::string name = display ? display : "";
        for (char& c : name)
        {
            if (c == '/' || c == ':')
                c = '_';
        }
        const auto path =
            std::filesystem::temp_directory_path() / ("corvane-display-settings" + name + ".lock");
        descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            flock(descriptor, LOCK_EX);
    }

    ~DisplaySettingsLock()
    {
        if (descriptor >= 0)
            close(descriptor);
    }

    DisplaySettingsLock(const DisplaySettingsLock&) = delete;
    DisplaySettingsLock& operator=(const DisplaySettingsLock&) = delete;

private:
    int descriptor = -1;
};

} // namespace guard::testing
