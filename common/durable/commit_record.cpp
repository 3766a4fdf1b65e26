/*
 * Turns a commit_record into line-based text and parses such text back, sorting it into a whole
 * record, one cut short, or a foreign file. Names are written with a length prefix, so any bytes
 * survive the round trip. The reader class walks the text with a cursor and a sticky ok flag, so
 * parse_record can take every expected step and check the outcome once at the end. A record counts
 * as whole only if every piece matched, the text ends right after "end\n", both counts match, at
 * least one directory is listed and the tag is 16 characters long.
 */
#include "commit_record.h"

#include <charconv>

#include "helper_names.h"

namespace seedbank::durable {

namespace {

// parse_record compares a text's first bytes with this; a text that is itself a prefix of it
// counts as cut short.
constexpr const char *header = "seedbank commit record 2\n";
// Caps how many directories and entries are read, whatever count the text claims; a larger claimed
// count then fails the count match below, so such a text is never whole.
constexpr std::size_t largest_count = 4096;

// "abc" becomes "3:abc", so a name may hold spaces or newlines; an empty name becomes "0:".
void append_name(std::string &text, const std::string &name)
{
    text += std::to_string(name.size()) + ":" + name;
}

// Reads the text one piece at a time; any mismatch leaves it failed.
class reader {
public:
    explicit reader(const std::string &text) : text_(text) {}
    bool ok() const { return ok_; }
    bool at_end() const { return at_ == text_.size(); }

    // Also fails when the text ends early, because compare then sees fewer characters than
    // expected; once failed, nothing else advances.
    void word(const std::string &expected)
    {
        if (ok_ && text_.compare(at_, expected.size(), expected) == 0)
            at_ += expected.size();
        else
            ok_ = false;
    }
    // from_chars accepts only digits here, with no sign or space; no digits or an overflow fails.
    // On "12 x" it returns 12 and leaves the cursor on the space.
    template <class T> T number()
    {
        T value{};
        if (!ok_)
            return value;
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
        if (error != std::errc() || end == text_.data() + at_)
            ok_ = false;
        else
            at_ = static_cast<std::size_t>(end - text_.data());
        return value;
    }
    std::string name()
    {
        const std::size_t length = number<std::size_t>();
        word(":");
        // Compares against what is left rather than adding to the cursor, so a huge claimed length
        // cannot wrap; "5:ab" with two characters left fails.
        if (!ok_ || length > text_.size() - at_) {
            ok_ = false;
            return "";
        }
        std::string value = text_.substr(at_, length);
        at_ += length;
        return value;
    }

private:
    // A reference: the reader must not outlive the string it was built from.
    const std::string &text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// old_copy may be empty, meaning no old copy, but target and temporary must always be plain names.
bool entry_is_plain(const record_entry &entry)
{
    return is_plain_name(entry.target) && is_plain_name(entry.temporary) &&
           (entry.old_copy.empty() || is_plain_name(entry.old_copy));
}

}  // namespace

// Fields go out in exactly the order in which parse_record reads them back; changing one side
// means changing the other.
std::string record_text(const commit_record &record)
{
    std::string text = header;
    text += "tag " + record.tag + "\n";
    text += "directories " + std::to_string(record.directories.size()) + "\n";
    for (const record_directory &directory : record.directories) {
        text += std::to_string(directory.id.device) + " " + std::to_string(directory.id.inode) + " ";
        append_name(text, directory.path);
        text += "\n";
    }
    text += "entries " + std::to_string(record.entries.size()) + "\n";
    for (const record_entry &entry : record.entries) {
        append_name(text, entry.target);
        text += "\n";
        append_name(text, entry.temporary);
        text += " " + std::to_string(entry.temporary_inode) + "\n";
        append_name(text, entry.old_copy);
        text += " " + std::to_string(entry.old_copy_inode) + "\n";
    }
    return text + "end\n";
}

parsed_record parse_record(const std::string &text)
{
    parsed_record parsed;
    const std::string start = header;
    // "seedbank com" is a prefix of the header and counts as cut short; any other start leaves the
    // default state.
    if (text.compare(0, start.size(), start) != 0) {
        // A record of ours cut short before its header was complete.
        if (start.compare(0, text.size(), text) == 0)
            parsed.what = parsed_record::state::cut_short;
        return parsed;
    }
    reader in(text);
    commit_record &record = parsed.record;
    in.word(start);
    in.word("tag ");
    // The tag is taken as the 16 characters after "tag ", and word(record.tag) then steps over
    // them; in a shorter text the tag stays empty and the tag-length check below fails.
    if (text.size() >= start.size() + 4 + 16)
        record.tag = text.substr(start.size() + 4, 16);
    in.word(record.tag);
    in.word("\ndirectories ");
    const std::size_t directories = in.number<std::size_t>();
    in.word("\n");
    // Stops at the first failure or at largest_count, whichever comes first.
    for (std::size_t i = 0; in.ok() && i < directories && i < largest_count; ++i) {
        record_directory directory;
        directory.id.device = in.number<dev_t>();
        in.word(" ");
        directory.id.inode = in.number<ino_t>();
        in.word(" ");
        directory.path = in.name();
        in.word("\n");
        record.directories.push_back(directory);
    }
    in.word("entries ");
    const std::size_t entries = in.number<std::size_t>();
    in.word("\n");
    for (std::size_t i = 0; in.ok() && i < entries && i < largest_count; ++i) {
        record_entry entry;
        entry.target = in.name();
        in.word("\n");
        entry.temporary = in.name();
        in.word(" ");
        entry.temporary_inode = in.number<ino_t>();
        in.word("\n");
        entry.old_copy = in.name();
        in.word(" ");
        entry.old_copy_inode = in.number<ino_t>();
        in.word("\n");
        // Checked only on an entry that parsed; any name that is not plain discards the whole
        // result.
        if (in.ok() && !entry_is_plain(entry))
            return {};  // names outside its directory: never ours
        record.entries.push_back(entry);
    }
    in.word("end\n");
    // With "directories 5" and only three read, the counts differ and the record is not whole.
    const bool counts_match = record.directories.size() == directories && record.entries.size() == entries &&
                              !record.directories.empty() && record.tag.size() == 16;
    if (in.ok() && in.at_end() && counts_match) {
        parsed.what = parsed_record::state::whole;
        return parsed;
    }
    // A record is written whole and synced before anything is renamed: one
    // without its last line was cut short by the end of its run.
    const bool ends_whole = text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0;
    parsed.what = ends_whole ? parsed_record::state::foreign : parsed_record::state::cut_short;
    // Clears what was partly read, so callers never see half a record.
    parsed.record = {};
    return parsed;
}

}  // namespace seedbank::durable
