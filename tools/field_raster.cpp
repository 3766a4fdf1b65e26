// Georeferenced rasters in and out of seed maps, through GDAL's C interface.
#include "field_raster.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "field.h"
#include "seed_map.h"
#include "small_file.h"
#include "table_words.h"

namespace seedbank::tools {

namespace {

// While it lives, GDAL's messages are caught instead of printed: the last
// failure is kept as the reason to report, warnings and debugging notes are
// dropped.  Registers the drivers on first use.
class gdal_messages {
public:
    // The handler is pushed before GDALAllRegister, so messages raised while drivers register are
    // already caught. The handler carries `this`, so the object must stay at one address, which is
    // why copying is deleted below.
    gdal_messages()
    {
        CPLPushErrorHandlerEx(&gdal_messages::take, this);
        GDALAllRegister();
    }
    // Pops the handler pushed by the constructor; handlers form a stack, so nested objects must
    // end in reverse order of creation, as locals do.
    ~gdal_messages() { CPLPopErrorHandler(); }
    gdal_messages(const gdal_messages &) = delete;
    gdal_messages &operator=(const gdal_messages &) = delete;

    // The failure last reported, without the file's name in front (the
    // report puts it there), or `fallback` when there was none.
    std::string reason(const std::string &file, const char *fallback) const
    {
        // Trailing newlines and blanks are trimmed before the file prefix is tested. For file
        // "a.tif", the message "a.tif: No such file\n" becomes "No such file", and a message of
        // only blanks gives `fallback`.
        std::string text = last_;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (text.starts_with(file + ": ") || text.starts_with(file + ", "))
            text.erase(0, file.size() + 2);
        return text.empty() ? std::string(fallback) : text;
    }
    void clear() { last_.clear(); }
    bool failed() const { return !last_.empty(); }

private:
    // Only CE_Failure and CE_Fatal replace last_, so a later failure overwrites an earlier one. An
    // empty message still marks a failure, through the word "failed", so failed() turns true
    // either way.
    static void CPL_STDCALL take(CPLErr level, CPLErrorNum, const char *message)
    {
        auto *self = static_cast<gdal_messages *>(CPLGetErrorHandlerUserData());
        if (self != nullptr && level >= CE_Failure)
            self->last_ = message != nullptr && *message != '\0' ? message : "failed";
    }

    std::string last_;
};

// GDALDatasetH is a void pointer, so unique_ptr<void> holds it and GDALClose runs once when the
// owner goes out of scope; a null handle from a failed open never reaches GDALClose.
struct dataset_closer {
    void operator()(GDALDatasetH dataset) const { GDALClose(dataset); }
};
using dataset = std::unique_ptr<void, dataset_closer>;

// The same ownership pattern for spatial references: OSRRelease drops the reference taken by
// OSRNewSpatialReference.
struct srs_release {
    void operator()(OGRSpatialReferenceH srs) const { OSRRelease(srs); }
};
using spatial_reference = std::unique_ptr<void, srs_release>;

// Wraps a reason as a failure of kind other that names `file`; every refusal in this file takes
// this form.
failure refused(const std::string &file, std::string reason)
{
    return {failure::kind::other, file, std::move(reason)};
}

// One line of a class table: its value and count, or false.
bool read_class_line(std::string_view line, double &value, int &count)
{
    // Exactly two words are accepted: "21 40" passes, while "21" or "21 40 7" fails.
    const std::vector<std::string_view> words = table_words(line);
    if (words.size() != 2)
        return false;
    const std::string value_word(words[0]);
    char *stop = nullptr;
    errno = 0;
    // errno is zeroed first because strtod sets ERANGE only on overflow or underflow. `stop` must
    // reach the end of the word, so "21x" fails, and isfinite rejects words such as "inf" that
    // strtod accepts.
    value = std::strtod(value_word.c_str(), &stop);
    if (*stop != '\0' || errno == ERANGE || !std::isfinite(value))
        return false;
    const std::string_view count_word = words[1];
    // from_chars must consume the whole word, and the result must lie in 0..255. "40" gives 40,
    // "4.0" stops at the dot and fails, and "300" is out of range.
    const auto [end, error] = std::from_chars(count_word.data(), count_word.data() + count_word.size(), count);
    return error == std::errc() && end == count_word.data() + count_word.size() && count >= 0 && count <= 255;
}

// Lines are measured before the text after '#' is dropped, so a long comment also counts toward
// this limit.
constexpr std::size_t longest_class_line = 4096;

}  // namespace

// With no precision given, to_chars in fixed format writes the shortest digits that read back as
// the same value. With `single` the value is first narrowed to float, so 0.1 from a Float32 band
// prints as 0.1 rather than 0.10000000149011612. Fixed notation of any finite double fits in 400
// characters.
std::string decimal_text(double value, bool single)
{
    char text[400];
    // -0.0 + 0.0 is +0.0, while every other value is left as it was.
    value += 0.0;  // no "-0"
    const std::to_chars_result written =
        single ? std::to_chars(text, text + sizeof text, static_cast<float>(value), std::chars_format::fixed)
               : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, written.ptr);
}

outcome<class_table> read_class_table(const std::string &file)
{
    // The whole file is read at once, up to 16 MiB (16 << 20 bytes); a failure of read_small_file
    // is passed on unchanged.
    outcome<std::string> text = read_small_file(file, std::size_t{16} << 20, "is larger than a class table can be");
    if (!text)
        return text.error();
    class_table table{file, {}};
    std::string_view rest = text.value();
    for (long number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::string where = file + ":" + std::to_string(number);
        if (line.size() > longest_class_line)
            return refused(where, "a line longer than 4096 bytes");
        // Everything from the first '#' on is dropped; a line with no words left, blank or comment
        // only, is then skipped.
        const std::string_view data = line.substr(0, line.find('#'));
        if (table_words(data).empty())
            continue;
        double value = 0;
        int count = 0;
        if (!read_class_line(data, value, count))
            return refused(where, "not a line of a raster value and a seed count 0..255: '" + std::string(line) + "'");
        // std::map compares doubles by value, so "21" and "21.0", or "0" and "-0", are the same
        // key and the second is refused as listed twice.
        if (!table.counts.emplace(value, count).second)
            return refused(where, "the value " + decimal_text(value) + " is listed twice");
    }
    return table;
}

namespace {

// Why `value` gets no count under `mapping`, or "" with `count` set.
std::string count_of(double value, const value_mapping &mapping, const std::map<double, int> *classes, int &count)
{
    // NaN is refused before any lookup or scaling, since it equals no key and fails every range
    // comparison.
    if (std::isnan(value))
        return ", which is no number";
    if (classes != nullptr) {
        // With a table, the lookup is exact on the double: no scale, rounding or clamp applies,
        // whatever the mapping holds.
        const auto found = classes->find(value);
        if (found == classes->end())
            return ", which " + mapping.classes->file + " does not list";
        count = found->second;
        return "";
    }
    double scaled = value;
    if (mapping.scale) {
        // std::round rounds half away from zero: 0.7 with scale 100 gives 70, 2.5 with scale 1
        // gives 3, and -2.5 gives -3, which is refused unless clamped.
        scaled = std::round(value * *mapping.scale);
        if (!mapping.clamp && !(scaled >= 0.0 && scaled <= 255.0))
            return ", which --scale " + decimal_text(*mapping.scale) + " makes " + decimal_text(scaled) +
                   ", not a seed count 0..255: --clamp keeps counts within it";
    } else if (!std::isfinite(value) || value != std::floor(value)) {
        // Without a scale, infinite values and fractions are refused before the range test: 2.5
        // fails here, while 300 fails on the next test.
        return ", not a whole number of seeds: --scale or --classes maps such values";
    } else if (!mapping.clamp && !(value >= 0.0 && value <= 255.0)) {
        return ", not a seed count 0..255: --clamp, --scale or --classes maps such values";
    }
    // Out of range only when clamped (an infinite value scaled included).
    count = scaled >= 255.0 ? 255 : scaled > 0.0 ? static_cast<int>(scaled) : 0;
    return "";
}

}  // namespace

outcome<imported_map> import_raster(const std::string &raster, int band_number, const value_mapping &mapping)
{
    // Created before the open so that the reason GDAL gives for a failed open is caught;
    // GDAL_OF_VERBOSE_ERROR asks GDALOpenEx to report that reason.
    gdal_messages messages;
    dataset source(GDALOpenEx(raster.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                              nullptr, nullptr));
    if (!source)
        return refused(raster, messages.reason(raster, "is not a raster GDAL can read"));
    const int bands = GDALGetRasterCount(source.get());
    if (bands == 0)
        return refused(raster, "holds no band");
    // For a raster of 3 bands, band 4 is refused as "has 3 bands, no band 4".
    if (band_number > bands)
        return refused(raster, "has " + std::to_string(bands) + (bands == 1 ? " band" : " bands") + ", no band " +
                                   std::to_string(band_number));
    GDALRasterBandH band = GDALGetRasterBand(source.get(), band_number);
    const GDALDataType type = GDALGetRasterDataType(band);
    if (GDALDataTypeIsComplex(type))
        return refused(raster, "band " + std::to_string(band_number) + " holds complex numbers, not seed counts");
    const int width = GDALGetRasterXSize(source.get());
    const int height = GDALGetRasterYSize(source.get());
    // The map adds pixel row and column 0 to the raster, so width + 1 and height + 1 pixels must
    // fit within field_cells.
    constexpr int largest = field_cells - 1;
    if (width > largest || height > largest)
        return refused(raster, "is " + std::to_string(width) + " x " + std::to_string(height) +
                                   " cells, more than the field's " + std::to_string(largest) + " x " +
                                   std::to_string(largest) +
                                   ": crop it (gdal_translate -srcwin) or aggregate it (gdalwarp -tr) first");

    std::optional<georeference> place;
    // GDALGetGeoTransform returns CE_None only when the raster carries a transform; otherwise
    // `place` stays empty and the map gets no georeference.
    if (std::array<double, 6> transform{}; GDALGetGeoTransform(source.get(), transform.data()) == CE_None) {
        georeference found;
        found.transform = transform;
        if (is_rotated(found))
            return refused(raster, "its georeference turns or shears the grid: warp it north-up first (gdalwarp)");
        // A transform without a coordinate system still gives a georeference, with empty WKT and
        // an empty axis mapping.
        if (OGRSpatialReferenceH srs = GDALGetSpatialRef(source.get()); srs != nullptr) {
            char *wkt = nullptr;
            if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt != nullptr)
                found.coordinate_system = wkt;
            CPLFree(wkt);
            int axes = 0;
            // The data-axis mapping is kept as comma-separated numbers such as "2,1";
            // export_geotiff parses this form back.
            const int *mapping_of_axes = OSRGetDataAxisToSRSAxisMapping(srs, &axes);
            for (int k = 0; k < axes; ++k)
                found.axis_mapping += (k == 0 ? "" : ",") + std::to_string(mapping_of_axes[k]);
        }
        // Shifting by -1, -1 places map pixel (1, 1), where raster column 0, row 0 lands, exactly
        // over that raster pixel.
        place = shifted(found, -1, -1);
    }
    // Messages raised while the georeference was read are dropped, so a later read failure reports
    // its own reason or the fallback, never one of these.
    messages.clear();

    int has_nodata = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
    const bool single = type == GDT_Float32;
    // A band of single precision holds its values as floats: a table's
    // values are compared as the band would hold them.
    std::map<double, int> single_classes;
    const std::map<double, int> *classes = nullptr;
    if (mapping.classes) {
        classes = &mapping.classes->counts;
        // Each table value is narrowed to float and back, so a table line "0.1" matches a Float32
        // band's 0.1, which reads as 0.10000000149011612. When two table values narrow to the same
        // float, emplace keeps the count of the smaller, since the table is walked in ascending
        // order.
        if (single) {
            for (const auto &[value, count] : mapping.classes->counts)
                single_classes.emplace(static_cast<double>(static_cast<float>(value)), count);
            classes = &single_classes;
        }
    }

    outcome<gd_image> made = create_seed_map(width + 1, height + 1);
    if (!made)
        return made.error();
    gdImagePtr map = made.value().get();
    std::vector<double> row(static_cast<std::size_t>(width));
    for (int j = 0; j < height; ++j) {
        // Each row is read as Float64 whatever the band type, so every band reaches count_of as
        // doubles; a read error stops the import with GDAL's reason.
        if (GDALRasterIO(band, GF_Read, 0, j, width, 1, row.data(), width, 1, GDT_Float64, 0, 0) != CE_None)
            return refused(raster, messages.reason(raster, "cannot be read"));
        for (int i = 0; i < width; ++i) {
            const double value = row[static_cast<std::size_t>(i)];
            int count = mapping.nodata_count;
            // NaN never equals itself, so a NaN no-data value is matched by testing both sides
            // with isnan. No-data cells skip count_of and take nodata_count.
            if (!(has_nodata && (value == nodata || (std::isnan(value) && std::isnan(nodata))))) {
                const std::string why = count_of(value, mapping, classes, count);
                // The message gives both positions: raster column 0, row 0 is reported as cell 1,
                // 1.
                if (!why.empty())
                    return refused(raster, "raster column " + std::to_string(i) + ", row " + std::to_string(j) +
                                               " (cell " + std::to_string(i + 1) + ", " + std::to_string(j + 1) +
                                               ") holds " + decimal_text(value, single) + why);
            }
            // Pixel row 0 and column 0 are never written here, so they keep what create_seed_map
            // set.
            map->pixels[j + 1][i + 1] = static_cast<unsigned char>(count);
        }
    }
    return imported_map{std::move(made.value()), std::move(place)};
}

outcome<output_file> export_geotiff(gdImagePtr map, const std::optional<georeference> &place, const std::string &name)
{
    gdal_messages messages;
    // GDAL writes the file in memory; its bytes then go through the output
    // layer like every other output, so that nothing half-written is ever
    // in place.  No auxiliary file is made in memory either.
    const std::string memory = "/vsimem/fieldmap_" + std::to_string(::getpid()) + ".tif";
    // Declared before any return, so its destructor removes the memory file and any ".aux.xml"
    // beside it on every path out, success included.
    struct memory_file {
        const std::string &path;
        ~memory_file()
        {
            VSIUnlink(path.c_str());
            VSIUnlink((path + ".aux.xml").c_str());
        }
    } cleanup{memory};
    // The map's pixel row and column 0 hold no cell, so a w x h map gives a (w - 1) x (h - 1)
    // raster.
    const int width = gdImageSX(map) - 1;
    const int height = gdImageSY(map) - 1;
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (driver == nullptr)
        return refused(name, "GDAL has no GeoTIFF driver");
    char **options = nullptr;
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    // Turning off GDAL's auxiliary metadata for this thread keeps a ".aux.xml" from being written
    // beside the memory file. Every return after this line first resets the option to its default
    // with nullptr.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    {
        dataset made(GDALCreate(driver, memory.c_str(), width, height, 1, GDT_Byte, options));
        CSLDestroy(options);
        if (!made) {
            CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
            return refused(name, messages.reason(memory, "cannot be made"));
        }
        if (place) {
            // Shifting by 1, 1 undoes the -1, -1 of import, so raster pixel (0, 0) lies where map
            // cell (1, 1) lay.
            georeference raster_place = shifted(*place, 1, 1);
            GDALSetGeoTransform(made.get(), raster_place.transform.data());
            if (!place->coordinate_system.empty()) {
                spatial_reference srs(OSRNewSpatialReference(nullptr));
                const char *wkt = place->coordinate_system.c_str();
                // OSRImportFromWkt advances the pointer it is given, so a copy of c_str() is
                // passed rather than the string's own.
                if (OSRImportFromWkt(srs.get(), const_cast<char **>(&wkt)) != OGRERR_NONE) {
                    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
                    return refused(name, "the coordinate system of the map cannot be read: " +
                                             messages.reason(name, "not well-known text"));
                }
                int axes[2] = {0, 0};
                int read = 0;
                // %n records how many characters were read without counting as a conversion. So
                // "2,1" passes with 2 conversions and 3 characters read, while "2,1,3" or an empty
                // string falls back to traditional GIS order.
                if (std::sscanf(place->axis_mapping.c_str(), "%d,%d%n", &axes[0], &axes[1], &read) == 2 &&
                    static_cast<std::size_t>(read) == place->axis_mapping.size())
                    OSRSetDataAxisToSRSAxisMapping(srs.get(), 2, axes);
                else
                    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
                GDALSetSpatialRef(made.get(), srs.get());
            }
        }
        GDALRasterBandH band = GDALGetRasterBand(made.get(), 1);
        // The loop stops at the first failed write or as soon as any failure is caught. Map row j
        // + 1, from pixel 1 on, becomes raster row j.
        for (int j = 0; j < height && !messages.failed(); ++j)
            if (GDALRasterIO(band, GF_Write, 0, j, width, 1, map->pixels[j + 1] + 1, width, 1, GDT_Byte, 0, 0) !=
                CE_None)
                break;
    }  // closed: the file is complete in memory
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    // Closing the dataset can report failures of its own while it flushes, so messages are checked
    // only after the block ends.
    if (messages.failed())
        return refused(name, messages.reason(memory, "cannot be written"));

    vsi_l_offset size = 0;
    // FALSE leaves the buffer owned by the memory file, so `bytes` stays valid until `cleanup`
    // unlinks it on return.
    GByte *bytes = VSIGetMemFileBuffer(memory.c_str(), &size, FALSE);
    if (bytes == nullptr)
        return refused(name, "GDAL made no file");
    // Nothing is opened for `name` until GDAL has finished the whole file in memory.
    outcome<output_file> opened = open_output(name);
    if (!opened)
        return opened.error();
    // A short write leaves the stream's error set: close_output reports it.
    static_cast<void>(std::fwrite(bytes, 1, static_cast<std::size_t>(size), opened.value().stream()));
    if (status closed = close_output(opened.value()); !closed)
        return closed.error();
    return opened;
}

std::string coordinate_system_name(const std::string &wkt)
{
    // Catches the messages of a failed parse so nothing is printed; the caller gets only "".
    gdal_messages messages;
    spatial_reference srs(OSRNewSpatialReference(nullptr));
    // OSRImportFromWkt advances the pointer, so a copy of c_str() is passed.
    const char *text = wkt.c_str();
    if (OSRImportFromWkt(srs.get(), const_cast<char **>(&text)) != OGRERR_NONE)
        return "";
    const char *name = OSRGetName(srs.get());
    return name == nullptr ? "" : name;
}

}  // namespace seedbank::tools
