#include "qtuimodule/pictures/Drawing.h"

namespace uipictures
{

// Pictures of the results page.
void addResultsPictures(std::vector<Picture>& table)
{
    (void)table;
}

} // namespace uipictures
