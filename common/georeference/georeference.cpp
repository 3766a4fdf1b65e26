// The georeference of a seed map, read from and written to its sidecar.
#include "georeference.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "small_file.h"

namespace seedbank {

// Compares the two rotation terms exactly with zero, so any nonzero value in t[2] or t[4], however
// small, counts as a rotation or shear.
bool is_rotated(const georeference &place)
{
    return place.transform[2] != 0.0 || place.transform[4] != 0.0;
}

// Only the origin terms t[0] and t[3] change; the scale and rotation terms, the coordinate system
// and the axis mapping are copied as they are. Example: t = {100, 2, 0, 50, 0, -2} shifted by 3
// columns and 1 row gives x0 = 100 + 3*2 + 1*0 = 106 and y0 = 50 + 3*0 + 1*(-2) = 48.
georeference shifted(const georeference &place, double columns, double rows)
{
    georeference moved = place;
    const std::array<double, 6> &t = place.transform;
    moved.transform[0] = t[0] + columns * t[1] + rows * t[2];
    moved.transform[3] = t[3] + columns * t[4] + rows * t[5];
    return moved;
}

// The suffix is appended to the whole name and no extension is stripped, so "field.png" gives
// "field.png.aux.xml".
std::string sidecar_name(const std::string &map)
{
    return map + ".aux.xml";
}

namespace {

// A double quote is escaped only inside an attribute value, where sidecar_text delimits the value
// with double quotes; in element text it stays literal. Apostrophes are never escaped.
std::string escaped(std::string_view text, bool in_attribute)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += in_attribute ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

// The SRS element is written only for a non-empty coordinate system, and its axis-mapping
// attribute only when that is also non-empty, so an axis mapping without a coordinate system is
// not written. The GeoTransform element is always written.
std::string sidecar_text(const georeference &place)
{
    std::string text = "<PAMDataset>\n";
    if (!place.coordinate_system.empty()) {
        text += "  <SRS";
        if (!place.axis_mapping.empty())
            text += " dataAxisToSRSAxisMapping=\"" + escaped(place.axis_mapping, true) + "\"";
        text += ">" + escaped(place.coordinate_system, false) + "</SRS>\n";
    }
    text += "  <GeoTransform>";
    for (std::size_t k = 0; k < place.transform.size(); ++k) {
        char number[40];
        // %.17g prints enough significant digits for strtod in parse_transform to read back the
        // same double. The first number has no separator and the other five follow ", ". The
        // longest such piece, about 26 characters, fits the 40-byte buffer.
        std::snprintf(number, sizeof number, "%s%.17g", k == 0 ? "" : ", ", place.transform[k]);
        text += number;
    }
    text += "</GeoTransform>\n</PAMDataset>\n";
    return text;
}

// Only the root element and no GeoTransform, so parse_sidecar reads this text back as an empty
// optional.
std::string_view neutral_sidecar_text()
{
    return "<PAMDataset>\n</PAMDataset>\n";
}

namespace {

// The small part of XML a dataset description uses: elements with
// attributes, text with character references, comments, CDATA sections,
// processing instructions and a document type declaration.
class xml_reader {
public:
    // Keeps only a view: the text passed in must outlive the reader.
    explicit xml_reader(std::string_view text) : text_(text) {}

    struct tag {
        std::string name;
        std::vector<std::pair<std::string, std::string>> attributes;
        bool closing = false;      // </name>
        bool self_closing = false; // <name/>
    };

    // The text up to the next tag (decoded), then that tag; false at the end
    // of the text.  A malformed document sets `error`.
    bool next(std::string &text, tag &found)
    {
        // Text is gathered across comments, CDATA sections and instructions until a tag is
        // reached, so "1<!--x-->2<a>" yields the text "12" before <a>.
        text.clear();
        while (pos_ < text_.size()) {
            if (text_[pos_] != '<') {
                const std::size_t end = text_.find('<', pos_);
                const std::string_view raw =
                    text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
                // decode has already recorded the reason through fail, which also moves the reader
                // to the end.
                if (!decode(raw, text))
                    return false;
                pos_ += raw.size();
                continue;
            }
            const std::string_view rest = text_.substr(pos_);
            if (rest.starts_with("<!--")) {
                if (!skip_past("-->"))
                    return fail("a comment is not closed");
            } else if (rest.starts_with("<![CDATA[")) {
                const std::size_t end = rest.find("]]>");
                if (end == std::string_view::npos)
                    return fail("a CDATA section is not closed");
                // CDATA contents are appended as they are, without reference decoding; 9 is the
                // length of "<![CDATA[" and 3 the length of "]]>".
                text.append(rest.substr(9, end - 9));
                pos_ += end + 3;
            } else if (rest.starts_with("<?")) {
                if (!skip_past("?>"))
                    return fail("a processing instruction is not closed");
            } else if (rest.starts_with("<!")) {
                // Any other "<!" construct, such as a document type declaration, is skipped up to
                // its first '>'.
                if (!skip_past(">"))
                    return fail("a declaration is not closed");
            } else {
                return read_tag(found);
            }
        }
        // End of the text: `text` may still hold trailing characters, which parse_sidecar checks
        // with blank.
        return false;
    }

    const std::string &error() const { return error_; }

private:
    // Only the first reason is kept. Moving to the end makes every later next() return false at
    // once, so callers stop after one failure.
    bool fail(std::string reason)
    {
        if (error_.empty())
            error_ = std::move(reason);
        pos_ = text_.size();
        return false;
    }

    // When `end` is not found, the position is left as it was and the caller reports the failure.
    bool skip_past(std::string_view end)
    {
        const std::size_t at = text_.find(end, pos_);
        if (at == std::string_view::npos)
            return false;
        pos_ = at + end.size();
        return true;
    }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Anything that is not a blank or one of < > / = " ' & counts, which is looser than XML names:
    // colons and non-ASCII bytes are accepted.
    static bool is_name_char(char c)
    {
        return c != '\0' && !is_space(c) && std::strchr("<>/=\"'&", c) == nullptr;
    }

    void skip_spaces()
    {
        while (pos_ < text_.size() && is_space(text_[pos_]))
            ++pos_;
    }

    // Returns an empty name when the current character cannot start one; callers treat that as
    // malformed.
    std::string read_name()
    {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_]))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    bool read_tag(tag &found)
    {
        found = tag{};
        // The reader stands on the '<' that next() found.
        ++pos_;  // '<'
        if (pos_ < text_.size() && text_[pos_] == '/') {
            found.closing = true;
            ++pos_;
        }
        found.name = read_name();
        if (found.name.empty())
            return fail("a tag has no name");
        for (;;) {
            skip_spaces();
            if (pos_ >= text_.size())
                return fail("the tag <" + found.name + "> is not closed");
            const char c = text_[pos_];
            if (c == '>') {
                ++pos_;
                return true;
            }
            // "/>" ends only an opening tag. In a closing tag, a '/' falls through to the refusal
            // below.
            if (c == '/' && !found.closing && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
                found.self_closing = true;
                pos_ += 2;
                return true;
            }
            // A closing tag may hold only blanks between its name and '>'.
            if (found.closing)
                return fail("the closing tag </" + found.name + "> has more in it");
            std::string name = read_name();
            skip_spaces();
            if (name.empty() || pos_ >= text_.size() || text_[pos_] != '=')
                return fail("an attribute of <" + found.name + "> is malformed");
            ++pos_;
            skip_spaces();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
                return fail("an attribute of <" + found.name + "> is not quoted");
            const char quote = text_[pos_++];
            // The value ends at the next quote of the same kind, so the other kind may appear
            // inside it. Repeated attribute names are all kept, in order.
            const std::size_t end = text_.find(quote, pos_);
            if (end == std::string_view::npos)
                return fail("an attribute of <" + found.name + "> is not closed");
            std::string value;
            if (!decode(text_.substr(pos_, end - pos_), value))
                return false;
            pos_ = end + 1;
            found.attributes.emplace_back(std::move(name), std::move(value));
        }
    }

    // decode only passes codes from 1 to 0x10FFFF. Example: 0xE9 takes the two-byte branch and
    // gives 0xC3 0xA9.
    static void append_utf8(std::string &out, unsigned long code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Appends `raw` with its entity and character references replaced.
    bool decode(std::string_view raw, std::string &out)
    {
        for (std::size_t k = 0; k < raw.size();) {
            if (raw[k] != '&') {
                out += raw[k++];
                continue;
            }
            // The ';' must lie within 12 characters after the '&'. A bare '&', or one with no ';'
            // near it, fails the whole document.
            const std::size_t end = raw.find(';', k);
            if (end == std::string_view::npos || end - k > 12)
                return fail("an '&' is not a reference");
            const std::string_view name = raw.substr(k + 1, end - k - 1);
            if (name == "amp")
                out += '&';
            else if (name == "lt")
                out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (name.size() > 1 && name[0] == '#') {
                // Only a lowercase 'x' marks hex. "&#X41;" is read as decimal digits "X41", which
                // strtoul stops at, so it is refused.
                const bool hex = name[1] == 'x';
                const std::string digits(name.substr(hex ? 2 : 1));
                char *stop = nullptr;
                errno = 0;
                const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
                // strtoul would skip leading blanks and accept a sign, so those are refused
                // explicitly. errno catches overflow, and zero and codes above 0x10FFFF are
                // refused. Example: "&#x41;" gives digits "41" in base 16, which is 65, appended
                // as 'A'.
                if (digits.empty() || *stop != '\0' || errno != 0 || code == 0 || code > 0x10FFFF ||
                    std::isspace(static_cast<unsigned char>(digits[0])) || digits[0] == '+' || digits[0] == '-')
                    return fail("a character reference is malformed");
                append_utf8(out, code);
            } else {
                return fail("the reference &" + std::string(name) + "; is unknown");
            }
            k = end + 1;
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Empty text counts as blank.
bool blank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Six numbers separated by commas, blanks around them allowed.
bool parse_transform(const std::string &text, std::array<double, 6> &transform)
{
    // k counts the numbers stored so far; start is where the current comma-separated field begins.
    std::size_t k = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t first = word.find_first_not_of(" \t\r\n");
        const std::size_t last = word.find_last_not_of(" \t\r\n");
        // An empty field, as in "1,,2" or a trailing comma, fails, and so does a seventh field.
        if (first == std::string::npos || k == transform.size())
            return false;
        word = word.substr(first, last - first + 1);
        char *stop = nullptr;
        const double value = std::strtod(word.c_str(), &stop);
        // strtod must use the whole trimmed field. isfinite refuses "inf" and "nan", which strtod
        // accepts.
        if (*stop != '\0' || !std::isfinite(value))
            return false;
        transform[k++] = value;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Fewer than six numbers also fails. Example: "0, 1, 0, 0, 0, -1" fills all six.
    return k == transform.size();
}

// The name is left empty; read_georeference fills in the sidecar's name.
failure sidecar_failure(std::string reason)
{
    return failure{failure::kind::other, "", std::move(reason)};
}

}  // namespace

outcome<std::optional<georeference>> parse_sidecar(std::string_view text)
{
    xml_reader reader(text);
    std::string between;
    xml_reader::tag found;
    // The root element first: nothing but blanks before it.
    if (!reader.next(between, found) || found.closing || found.name != "PAMDataset" || !blank(between))
        return sidecar_failure(reader.error().empty() ? "is not a dataset description: no <PAMDataset> element"
                                                      : "is not a dataset description: " + reader.error());
    georeference place;
    bool has_transform = false;
    bool has_coordinate_system = false;
    if (!found.self_closing) {
        // depth counts the open elements, with 1 meaning directly inside the root. content
        // collects only text at depth 2, that is text directly inside a child of the root.
        int depth = 1;
        std::string current;  // the child of the root being read: "SRS", "GeoTransform" or another
        std::string content;
        bool closed = false;
        while (reader.next(between, found)) {
            if (depth == 2)
                content += between;
            if (found.closing) {
                // The closing tag that brings depth back to 0 must be the root's own.
                if (--depth == 0) {
                    if (found.name != "PAMDataset")
                        return sidecar_failure("is not a dataset description: </" + found.name + "> closes <PAMDataset>");
                    closed = true;
                    break;
                }
                // Closing tags of the root's children must match their opening tag. Deeper closing
                // tags are not checked by name, since any deeper element is either ignored or,
                // inside SRS or GeoTransform, refused.
                if (depth == 1) {
                    if (found.name != current)
                        return sidecar_failure("is not a dataset description: </" + found.name + "> closes <" +
                                               current + ">");
                    if (current == "GeoTransform") {
                        if (has_transform)
                            return sidecar_failure("holds two transforms");
                        if (!parse_transform(content, place.transform))
                            return sidecar_failure("its transform is not six numbers: '" + content + "'");
                        has_transform = true;
                    } else if (current == "SRS") {
                        if (has_coordinate_system)
                            return sidecar_failure("holds two coordinate systems");
                        // The coordinate system is trimmed of blanks. A blank-only SRS gives an
                        // empty coordinate system, but it still counts, so a second SRS fails.
                        const std::size_t first = content.find_first_not_of(" \t\r\n");
                        const std::size_t last = content.find_last_not_of(" \t\r\n");
                        place.coordinate_system =
                            first == std::string::npos ? "" : content.substr(first, last - first + 1);
                        has_coordinate_system = true;
                    }
                }
                continue;
            }
            // A self-closing child of the root is ignored unless it is an empty GeoTransform or
            // SRS.
            if (found.self_closing) {
                if (depth == 1 && (found.name == "GeoTransform" || found.name == "SRS"))
                    return sidecar_failure("its <" + found.name + "> is empty");
                continue;
            }
            if (depth == 1) {
                current = found.name;
                content.clear();
                // When the attribute is repeated, the last value wins.
                if (current == "SRS")
                    for (const auto &[name, value] : found.attributes)
                        if (name == "dataAxisToSRSAxisMapping")
                            place.axis_mapping = value;
            } else if (depth == 2 && (current == "GeoTransform" || current == "SRS")) {
                return sidecar_failure("its <" + current + "> holds an element");
            }
            ++depth;
        }
        // The loop ended because the text ran out or the reader failed, before the root was
        // closed.
        if (!closed)
            return sidecar_failure("is not a dataset description: " +
                                   (reader.error().empty() ? std::string("<PAMDataset> is not closed") : reader.error()));
    }
    // Nothing but blanks, comments and instructions may follow the root.
    if (reader.next(between, found))
        return sidecar_failure("is not a dataset description: <" + found.name + "> after </PAMDataset>");
    // After the last next() returns false, `between` holds the text that trails the root, which
    // must be blank.
    if (!reader.error().empty() || !blank(between))
        return sidecar_failure("is not a dataset description: " +
                               (reader.error().empty() ? std::string("text after </PAMDataset>") : reader.error()));
    // A coordinate system without a transform places nothing and is discarded.
    if (!has_transform)
        return std::optional<georeference>{};
    return std::optional<georeference>{std::move(place)};
}

outcome<std::optional<georeference>> read_georeference(const std::string &map)
{
    const std::string name = sidecar_name(map);
    outcome<std::optional<std::string>> read =
        read_small_file_if_there(name, largest_sidecar, "is larger than a georeference can be");
    if (!read)
        return read.error();
    // No sidecar file: the map simply carries no georeference.
    if (!read.value())
        return std::optional<georeference>{};
    const std::string &text = *read.value();
    outcome<std::optional<georeference>> parsed = parse_sidecar(text);
    // The reason from parse_sidecar is kept, and the sidecar's name is added to it.
    if (!parsed)
        return failure{failure::kind::other, name, parsed.error().reason};
    return parsed;
}

// Maps are read in order and each georeference is compared with the first one found. operator== is
// the defaulted one, so all six doubles must match exactly, along with both strings. An empty
// span, or maps without transforms, give an empty optional.
outcome<std::optional<georeference>> agreed_georeference(std::span<const std::string> maps)
{
    std::optional<georeference> agreed;
    std::string first;
    for (const std::string &map : maps) {
        outcome<std::optional<georeference>> place = read_georeference(map);
        if (!place)
            return place.error();
        // Skips a map with no sidecar, or with a sidecar that holds no transform.
        if (!place.value())
            continue;
        if (!agreed) {
            agreed = std::move(place.value());
            first = sidecar_name(map);
        } else if (!(*place.value() == *agreed)) {
            return failure{failure::kind::other, sidecar_name(map), "places its map elsewhere than " + first};
        }
    }
    return agreed;
}

outcome<std::optional<output_file>> write_sidecar(const std::string &map, const std::optional<georeference> &place)
{
    const std::string name = sidecar_name(map);
    std::string text;
    if (place) {
        text = sidecar_text(*place);
    } else {
        // The sidecar of an earlier map would place this one: replaced by
        // one that places it nowhere.  Anything else by that name is left.
        struct stat about {};
        // stat follows symbolic links. A missing name, or one that is a directory, device or FIFO,
        // gets nothing written.
        if (::stat(name.c_str(), &about) != 0 || !S_ISREG(about.st_mode))
            return std::optional<output_file>{};
        text = std::string(neutral_sidecar_text());
    }
    outcome<output_file> opened = open_output(name);
    if (!opened)
        return opened.error();
    output_file &file = opened.value();
    // A short write leaves the stream's error set: close_output reports it
    // with the file's name.
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), file.stream()));
    if (status closed = close_output(file); !closed)
        return closed.error();
    // The sidecar is closed but not yet committed; commit_with_sidecar commits it together with
    // the map.
    return std::optional<output_file>{std::move(file)};
}

outcome<std::optional<georeference>> georeference_like(const std::string &map)
{
    struct stat about {};
    // Checks the map itself, not its sidecar, so a misspelt name fails here instead of reading as
    // "no sidecar".
    if (::stat(map.c_str(), &about) != 0)
        return failure{failure::kind::other, map, std::strerror(errno)};
    return read_georeference(map);
}

status commit_with_sidecar(output_file map, const std::optional<georeference> &place)
{
    std::vector<output_file> outputs;
    // The name is copied before `map` is moved into the vector.
    const std::string name = map.name();
    outputs.push_back(std::move(map));
    struct stat about {};
    // If stat fails, for instance because the target does not exist yet, it does not count as a
    // device, and a sidecar is written.
    const bool device = ::stat(name.c_str(), &about) == 0 && S_ISCHR(about.st_mode);
    if (!device) {
        outcome<std::optional<output_file>> sidecar = write_sidecar(name, place);
        if (!sidecar)
            return sidecar.error();
        if (sidecar.value())
            outputs.push_back(std::move(*sidecar.value()));
    }
    // The map comes first in the vector, followed by its sidecar if one was written.
    return commit_outputs(outputs);
}

}  // namespace seedbank
