// The settings file's text, parsed as the settings store parses the bytes the file layer read;
// what it reads is laid out again, as storing another setting beside it does, and must read back
// the same.
#include "qtuimodule/common/services/SettingsText.h"
#include "tools/fuzz/FuzzInput.h"

#include <QByteArray>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QtUI::SettingsValues values;
    if (!QtUI::SettingsText::parse(text, values))
        return 0;
    QByteArray laidOut;
    QtUI::SettingsValues again;
    if (!QtUI::SettingsText::layOut(values, laidOut) || !QtUI::SettingsText::parse(laidOut, again) ||
        again != values)
        std::abort();
    return 0;
}
