#include "qtuimodule/common/start/ClientEntry.h"

int main(int argc, char** argv)
{
    return QtUI::runDesktopClient(argc, argv);
}
