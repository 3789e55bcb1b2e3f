#include "zu/SessionBus.h"
#include "zu/testing/ProgramParts.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// The managers need an application object and show no window: Qt's offscreen platform, which
// starts no thread of its own beside the cases (xcb's reads its events on one), so that the
// processes the cases fork may do their work (Processes.h). The display stays the cases' own.
int main(int argc, char** argv)
{
    // The names the settings' file is found by, the program's own parts' too (before any thread).
    QApplication::setOrganizationName("Corvane");
    QApplication::setOrganizationDomain("corvane.example");
    QApplication::setApplicationName("Corvane");
    if (const int part = zutest::runProgramPart(argc, argv); part >= 0)
        return part;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As the program does: no session bus launched that would outlive the case.
    zu::leaveNoSessionBusLaunched();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
