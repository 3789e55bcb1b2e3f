#pragma once

#include <png.h>

// libpng's error and warning handlers, shared by every reading and writing structure of the code
// base. A structure made with them takes a Messages record as its error pointer.
namespace QXE::png
{

struct Messages
{
    // libpng's text of the last error.
    char error[256] = {};
};

// Keeps the text in the structure's Messages record and jumps back to the caller's setjmp.
void onError(png_structp png, png_const_charp text);

// Warnings (unknown chunks, odd profiles) do not stop a picture from loading or saving.
void onWarning(png_structp png, png_const_charp text);

} // namespace QXE::png
