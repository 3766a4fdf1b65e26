/*
 * Copies the encoder's buffer into a string, then releases it with gdFree.
 */
#include "image_bytes.h"

std::string png_bytes(gdImagePtr image)
{
    int size = 0;
    void *data = gdImagePngPtr(image, &size);
    std::string bytes(static_cast<const char *>(data), static_cast<std::size_t>(size));
    gdFree(data);
    return bytes;
}
