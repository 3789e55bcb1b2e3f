/*
 * Prints a double through a string stream held to the classic locale.
 */
#include "cvx/FormatFixed.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace cvx
{

std::string formatFixed(double value, int width, int precision, char fill)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // 3.14159 with width 6, precision 2 and fill '0' gives 003.14.
    out << std::fixed << std::setprecision(precision) << std::setfill(fill) << std::right << std::setw(width)
        << value;
    return out.str();
}

} // namespace cvx
