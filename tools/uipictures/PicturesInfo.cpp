#include "Drawing.h"

namespace uipictures
{

// Pictures of the information page and its rows.
void addInfoPictures(std::vector<Picture>& table)
{
    (void)table;
}

} // namespace uipictures
