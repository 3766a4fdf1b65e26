/*
 * Builds and recognises the names of the helper files kept beside outputs: temporaries end in
 * ".new", old copies carry a tag and end in ".old", and records are a tag followed by ".journal",
 * all behind one shared prefix. within_limit keeps each name within NAME_MAX by swapping an
 * overlong base for a hash of it. classify_helper reverses these patterns so that each helper's
 * kind and tag can be told from its name alone. Tags are 16 lower-case hex digits produced by
 * new_tag.
 */
#include "helper_names.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace seedbank::durable {

namespace {

constexpr const char *prefix = ".seedbank.";
constexpr std::size_t tag_length = 16;

// When the full name exceeds NAME_MAX, the base is replaced by "long-" and the 16 hex digits of
// its FNV-1a hash, while the prefix and suffix are kept.
std::string within_limit(const std::string &base, const std::string &before, const std::string &suffix)
{
    std::string name = before + base + suffix;
    if (name.size() <= NAME_MAX)
        return name;
    unsigned long long hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : base)
        hash = (hash ^ c) * 1099511628211ull;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", hash);
    return before + "long-" + digits + suffix;
}

bool ends_with(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_tag(const std::string &text)
{
    // Only exactly 16 characters from 0-9 and a-f count as a tag; upper-case digits are refused.
    if (text.size() != tag_length)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

std::string temporary_name(const std::string &base)
{
    return within_limit(base, prefix, ".new");
}

std::string old_copy_name(const std::string &tag, const std::string &base)
{
    return within_limit(base, prefix + tag + ".", ".old");
}

std::string record_name(const std::string &tag)
{
    return prefix + tag + ".journal";
}

std::string new_tag()
{
    unsigned long long value = 0;
    // Falls back to mixing the time with the process ID when getrandom fails or fills fewer than
    // eight bytes.
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        value = static_cast<unsigned long long>(std::time(nullptr)) * 1000003ull ^
                static_cast<unsigned long long>(getpid());
    char digits[17];
    // "%016llx" always writes exactly 16 lower-case hex digits, which is what is_tag accepts.
    std::snprintf(digits, sizeof digits, "%016llx", value);
    return digits;
}

helper_kind classify_helper(const std::string &name)
{
    const std::string start = prefix;
    if (name.compare(0, start.size(), start) != 0)
        return {};
    if (name == start + "journal")
        return {helper_kind::of::record, ""};  // an earlier version's record
    const std::string rest = name.substr(start.size());
    const std::string tag = rest.substr(0, tag_length);
    // Tagged means the 16 characters after the prefix form a tag and the 17th character is a dot.
    const bool tagged = rest.size() > tag_length && rest[tag_length] == '.' && is_tag(tag);
    if (tagged && rest == tag + ".journal")
        return {helper_kind::of::record, tag};
    // A tag, a dot and ".old" take 21 characters, so the strict inequality requires at least one
    // character of base.
    if (tagged && ends_with(rest, ".old") && rest.size() > tag_length + 5)
        return {helper_kind::of::old_copy, tag};
    // An untagged ".new" name must have at least one character before the suffix; a tagged name
    // ending in ".new" also lands here, with an empty tag.
    if (ends_with(rest, ".new") && rest.size() > 4)
        return {helper_kind::of::temporary, ""};
    return {};
}

bool is_plain_name(const std::string &name)
{
    // Refuses an empty name, "." and "..", and any name with a slash or a NUL, so the name stays
    // inside its directory.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace seedbank::durable
