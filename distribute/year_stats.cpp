/*
 * Writes one year's stats as CSV rows: a header, one row per cohort, an "all" row of sums and,
 * with a habitat map, one row per cohort and habitat class. write_year_stats builds the leading
 * label fields once through csv_field, and every row then goes through write_row, with
 * probability_pair formatting the two probability columns. The floor flag is worked out once from
 * all cohorts and repeated on every row.
 */
#include "year_stats.h"

namespace seedbank::distribute {

namespace {

// `habitat`: the field after seedlings_kept, or nullptr in a file without
// that column; `floor`: the last field, the same in every row.
void write_row(FILE *stream, const std::string &common, const std::string &cohort, const std::string &probabilities,
               const cohort_tally &tally, long long seedlings, const char *habitat, bool floor)
{
    // The habitat value is written with its leading comma only when `habitat` is non-null, so rows
    // without a habitat map have one field fewer, matching the shorter header.
    std::fprintf(stream, "%s,%s,%s,%lld,%lld,%lld,%lld,%lld,%lld%s%s,%d\n", common.c_str(), cohort.c_str(),
                 probabilities.c_str(), tally.seeds_read, tally.lost_to_predation, tally.germinated, tally.dormant,
                 tally.carried_over, seedlings, habitat != nullptr ? "," : "", habitat != nullptr ? habitat : "",
                 floor ? 1 : 0);
}

std::string probability_pair(const cohort_probabilities &values)
{
    char text[64];
    // Nine significant digits read back the same float; 0.1f prints as 0.100000001, well inside
    // the 64-byte buffer.
    std::snprintf(text, sizeof text, "%.9g,%.9g", static_cast<double>(values.d_prob),
                  static_cast<double>(values.pred));
    return text;
}

}  // namespace

std::string csv_field(const std::string &text)
{
    // Quotes only fields that need it: a"b,c becomes "a""b,c", while plain text passes unchanged.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void write_year_stats(FILE *stream, const year_record &record)
{
    const bool by_habitat = record.habitats != nullptr;
    std::fputs("input_label,output_label,seed,schedule,cohort,d_prob,pred,seeds_read,lost_to_predation,"
               "germinated,dormant,carried_over,seedlings_kept",
               stream);
    std::fputs(by_habitat ? ",habitat,floor_seedling\n" : ",floor_seedling\n", stream);
    // An empty string writes an empty habitat field ("all classes"), while nullptr drops the
    // column entirely.
    const char *all_classes = by_habitat ? "" : nullptr;
    const std::string common = csv_field(record.input_label) + "," + csv_field(record.output_label) + "," +
                               std::to_string(record.seed) + "," + csv_field(record.schedule);
    // No seed germinated: the list holds only the floor seedling.
    long long germinated = 0;
    for (const cohort_tally &tally : record.cohorts)
        germinated += tally.germinated;
    // True only when no cohort germinated a seed, and then every row, including the per-class
    // rows, carries 1.
    const bool floor = germinated == 0;
    cohort_tally sum;
    for (std::size_t k = 0; k < record.cohorts.size(); ++k) {
        const cohort_tally &tally = record.cohorts[k];
        // With a habitat map these cohort rows pass "," as the two probability fields, leaving
        // both empty.
        write_row(stream, common, cohort_names[k], by_habitat ? "," : probability_pair(record.probabilities[k]), tally,
                  tally.seedlings_kept, all_classes, floor);
        sum.seeds_read += tally.seeds_read;
        sum.lost_to_predation += tally.lost_to_predation;
        sum.germinated += tally.germinated;
        sum.dormant += tally.dormant;
        sum.carried_over += tally.carried_over;
    }
    // The "all" row takes seedlings_listed rather than a sum, because `sum.seedlings_kept` is
    // never accumulated; it is 1 for a floor year.
    write_row(stream, common, "all", ",", sum, record.seedlings_listed, all_classes, floor);
    if (!by_habitat)
        return;
    // Bounded by cohort_names too, so cohort_names[k] never reads past its end.
    for (std::size_t k = 0; k < record.by_class.size() && k < cohort_names.size(); ++k)
        for (std::size_t c = 0; c < record.by_class[k].size(); ++c) {
            const cohort_tally &tally = record.by_class[k][c];
            // Skips a class absent from the map unless its cells still read seeds.
            if (!record.present[c] && tally.seeds_read == 0)
                continue;
            // The temporary from to_string lives until the end of the full expression, so its
            // c_str pointer stays valid for the whole write_row call.
            write_row(stream, common, cohort_names[k], probability_pair(record.habitats->classes[c][k]), tally,
                      tally.seedlings_kept, std::to_string(c).c_str(), floor);
        }
}

}  // namespace seedbank::distribute
