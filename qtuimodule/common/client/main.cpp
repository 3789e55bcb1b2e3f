#include "qtuimodule/common/start/ClientEntry.h"
#include "zu/EndSignals.h"

int main(int argc, char** argv)
{
    // Before any thread starts: every thread of the program keeps them blocked for EndRequest.
    zu::blockEndSignals();
    return QtUI::runDesktopClient(argc, argv);
}
