#include "Drawing.h"

namespace uipictures
{

// Pictures of the splash screen, main window and consent dialog.
void addStartPictures(std::vector<Picture>& table)
{
    (void)table;
}

} // namespace uipictures
