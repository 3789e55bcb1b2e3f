#include "qtuimodule/common/ClientEntry.h"

int main(int argc, char** argv)
{
    return QtUI::runDesktopClient(argc, argv);
}
