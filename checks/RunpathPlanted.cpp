// A program that needs the build's runtime library, linked with the build folder's lib/ by its full
// path: the RUNPATH check must refuse it.
#include "zu/EndSignals.h"

int main()
{
    zu::blockEndSignals();
    return 0;
}
