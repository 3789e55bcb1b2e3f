#include "Drawing.h"

namespace uipictures
{

// Pictures of the options page.
void addOptionsPictures(std::vector<Picture>& table)
{
    (void)table;
}

} // namespace uipictures
