#include "png_rows.h"

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "seed_map.h"

namespace seedbank {

namespace {

// The bytes libpng reads from: the pieces in turn.
struct memory_source {
    const byte_span *piece;
    const byte_span *end;
    std::size_t at;  // within *piece
};

void read_from_memory(png_structp png, png_bytep out, std::size_t length)
{
    auto *source = static_cast<memory_source *>(png_get_io_ptr(png));
    while (length > 0) {
        if (source->piece == source->end)
            png_error(png, "read past the end of the data");
        const std::size_t left = source->piece->size - source->at;
        const std::size_t taken = left < length ? left : length;
        std::memcpy(out, source->piece->data + source->at, taken);
        out += taken;
        length -= taken;
        source->at += taken;
        if (source->at == source->piece->size) {
            ++source->piece;
            source->at = 0;
        }
    }
}

// Errors and warnings alike end the decoding here: the caller's fallback
// decodes the file again and reports whatever there is to report.
[[noreturn]] void decline_on_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void decline_on_warning(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

constexpr int colour_type_grey = PNG_COLOR_TYPE_GRAY;
constexpr int colour_type_palette = PNG_COLOR_TYPE_PALETTE;

bool format_is_handled(int bit_depth, int colour_type, int interlace)
{
    const bool depth_is_handled = bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
    const bool colour_is_handled = colour_type == colour_type_grey || colour_type == colour_type_palette;
    return depth_is_handled && colour_is_handled && interlace == PNG_INTERLACE_NONE;
}

// One decoding: libpng's state and the buffer of one row.  The row buffer
// lives here, outside the function that sets the jump point, so that a jump
// back leaves it in a defined state for its release.
struct row_decoding {
    png_structp png = nullptr;
    png_infop info = nullptr;
    memory_source source{};
    std::vector<unsigned char> row;

    ~row_decoding() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Every libpng call that can fail is made here, below the jump point; no
// local variable of this function is read after a jump back.
bool decode_rows(row_decoding &decoding, seed_map_row_sink &sink)
{
    png_structp png = decoding.png;
    png_infop info = decoding.info;
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_read_fn(png, &decoding.source, read_from_memory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
    if (!format_is_handled(bit_depth, colour_type, interlace))
        return false;
    // Samples narrower than a byte are unpacked to one byte each, unscaled.
    if (bit_depth < 8)
        png_set_packing(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != width)
        return false;
    decoding.row.resize(width);
    sink.begin(static_cast<int>(width), static_cast<int>(height));
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, decoding.row.data(), nullptr);
        sink.row(static_cast<int>(y), decoding.row.data());
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool decode_png_rows(const std::vector<byte_span> &pieces, seed_map_row_sink &sink)
{
    row_decoding decoding;
    decoding.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, decline_on_error, decline_on_warning);
    if (decoding.png == nullptr)
        return false;
    decoding.info = png_create_info_struct(decoding.png);
    if (decoding.info == nullptr)
        return false;
    decoding.source = {pieces.data(), pieces.data() + pieces.size(), 0};
    return decode_rows(decoding, sink);
}

}  // namespace seedbank
