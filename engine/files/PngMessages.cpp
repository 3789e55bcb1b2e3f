/*
 * Hands libpng's error text to the caller's record and leaves by long jump; warnings are dropped.
 */
#include "engine/files/PngMessages.h"

#include <cstdio>

namespace QXE::png
{

void onError(png_structp png, png_const_charp text)
{
    Messages* messages = static_cast<Messages*>(png_get_error_ptr(png));
    // Cuts the text to 255 characters.
    std::snprintf(messages->error, sizeof messages->error, "%s", text ? text : "");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

} // namespace QXE::png
