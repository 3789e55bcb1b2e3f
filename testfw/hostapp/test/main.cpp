#include "zu/SessionBus.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// The runner needs an OpenGL widget: xcb on the virtual display, offscreen without one.
int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);
    // As the program does: no session bus launched that would outlive the case.
    zu::leaveNoSessionBusLaunched();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
