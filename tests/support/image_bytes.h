// What the image library writes for an image.
#pragma once
#include <string>

#include <gd.h>

// The bytes of `image` as the library's PNG encoder writes them.
std::string png_bytes(gdImagePtr image);
