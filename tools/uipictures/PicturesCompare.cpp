#include "Drawing.h"

namespace uipictures
{

// Pictures of the compare page and its rows.
void addComparePictures(std::vector<Picture>& table)
{
    (void)table;
}

} // namespace uipictures
