#include "zu/SessionBus.h"

#include <QApplication>
#include <gtest/gtest.h>

// The pages run as the program shows them: on the display the set-up provides, or on
// the platform a test program names (QT_QPA_PLATFORM).
int main(int argc, char** argv)
{
    // As the program does: no session bus launched that would outlive the case.
    zu::leaveNoSessionBusLaunched();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Corvane");
    QApplication::setOrganizationDomain("corvane.example");
    QApplication::setApplicationName("Corvane");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
