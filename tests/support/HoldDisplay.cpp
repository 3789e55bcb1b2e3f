/*
 * Opens an X connection at the first call and keeps it in a function-local static until the
 * program ends; later calls do nothing.
 */
#include "tests/support/HoldDisplay.h"

#include <X11/Xlib.h>
#include <chrono>
#include <thread>

namespace plugintest
{

void holdDisplay()
{
    struct Holder
    {
        Holder()
        {
            // 100 tries with 50 ms after each failure wait about 5 seconds in all; then display
            // stays null and no later call tries again.
            for (int attempt = 0; attempt < 100 && !display; ++attempt)
            {
                display = XOpenDisplay(nullptr);
                if (!display)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ~Holder()
        {
            if (display)
                XCloseDisplay(display);
        }
        Display* display = nullptr;
    };
    static Holder holder;
}

} // namespace plugintest
