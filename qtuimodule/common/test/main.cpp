#include "zu/SessionBus.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// Widgets and managers need an application object; without a display the
// offscreen platform stands in.
int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As the program does: no session bus launched that would outlive the case.
    zu::leaveNoSessionBusLaunched();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Corvane");
    QApplication::setOrganizationDomain("corvane.example");
    QApplication::setApplicationName("Corvane");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
