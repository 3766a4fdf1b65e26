// The fast year: ranked deviates, maps decoded one ahead, dormant maps
// compressed while the year goes on, messages in their plain order.
#include "fast_year.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gd.h>

#include "field.h"
#include "owners.h"
#include "row_bands.h"
#include "seed_map.h"
#include "seedling_grid.h"
#include "stream_states.h"
#include "thread_name.h"

namespace seedbank::distribute {

namespace {

// Standard output in the plain run's order.  Text said while maps are
// being written in the background is held, in one segment per map: the
// text said after a map was opened (and before the next one) is printed
// once that map is written and closed, which is when the plain run would
// have gone on to print it, and dropped when a write failed, since the
// plain run stops there.
class ordered_progress {
public:
    void say(const std::string &text)
    {
        if (held_.empty())
            std::fputs(text.c_str(), stdout);
        else
            held_.back() += text;
    }
    // A map goes into writing: what follows waits for it.
    void hold() { held_.emplace_back(); }
    // The oldest map in writing is settled.
    void release_oldest()
    {
        if (held_.empty())
            return;
        std::fputs(held_.front().c_str(), stdout);
        held_.pop_front();
    }
    void drop() { held_.clear(); }

private:
    std::deque<std::string> held_;
};

// The cells of a seed map as its rows are decoded, into the column-major
// plane of the walk.
class plane_filler final : public column_band_sink {
public:
    explicit plane_filler(cell_plane &cells) : cells_(cells) {}

    void begin(int width, int height) override
    {
        cells_.last_x = std::max(0, std::min(field_cells, width - 1));
        cells_.last_y = std::max(0, std::min(field_cells, height - 1));
        // Every cell is written by the rows that follow.
        cells_.counts.resize(static_cast<std::size_t>(cells_.last_x) * static_cast<std::size_t>(cells_.last_y));
        keep(cells_.last_x, cells_.last_y);
    }

private:
    unsigned char *column_at(int x, int first_y) override
    {
        return cells_.counts.data() + static_cast<std::size_t>(x - 1) * static_cast<std::size_t>(cells_.last_y) +
               static_cast<std::size_t>(first_y - 1);
    }

    cell_plane &cells_;
};

// The cells of the seed map `name`.
outcome<cell_plane> read_cells(const std::string &name)
{
    cell_plane cells;
    plane_filler filler(cells);
    const outcome<seed_map_route> read = read_seed_map_rows(name, filler);
    if (!read)
        return read.error();
    return cells;
}

// Only regular files are read ahead: a pipe or a device is read in its turn,
// as the plain run reads it.
bool may_read_ahead(const std::string &name)
{
    struct stat status;
    return stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The dormant seeds of a cohort into a new map of the field (cells on row
// or column field_cells have no pixel there), transposed in tiles.
outcome<gd_image> dormant_map(const cell_plane &dormants)
{
    outcome<gd_image> made = create_seed_map(field_cells, field_cells);
    if (!made)
        return made;
    gd_image owned = std::move(made.value());
    gdImagePtr map = owned.get();
    const int width = std::min(dormants.last_x, field_cells - 1);
    const int height = std::min(dormants.last_y, field_cells - 1);
    const auto column = static_cast<std::size_t>(dormants.last_y);
    constexpr int tile = 64;
    for (int x0 = 1; x0 <= width; x0 += tile)
        for (int y0 = 1; y0 <= height; y0 += tile)
            for (int y = y0; y < std::min(y0 + tile, height + 1); ++y) {
                unsigned char *row = map->pixels[y];
                for (int x = x0; x < std::min(x0 + tile, width + 1); ++x)
                    // The map's palette holds grey v at index v.
                    row[x] =
                        dormants.counts[static_cast<std::size_t>(x - 1) * column + static_cast<std::size_t>(y - 1)];
            }
    return owned;
}

// The map's PNG bytes into `stream`; the map is released.  zlib alone
// decides the bytes, whichever thread runs it.
void compress_map(gd_image map, FILE *stream, int level)
{
    gdImagePngEx(map.get(), stream, level);
}

// Maps compressed at once at most: two keep both cores of a small machine
// busy with the maps of a sparse field, where compressing is most of the
// year, while each map held adds 25 MB to the peak.
constexpr std::size_t maps_in_writing = 2;

// One dormant map on its way to disk: open (in the run's order), compressed
// on a thread, closed in its turn.
struct map_in_writing {
    output_file file;
    std::exception_ptr thrown;  // what the compressor threw, rethrown on the run's thread
    std::thread compressor;
};

class cohort_runner {
public:
    cohort_runner(unsigned char **new_seeds, const year_settings &settings, threshold_ranks ranks,
                  std::vector<output_file> &outputs)
        : new_seeds_(new_seeds), settings_(settings), ranks_(std::move(ranks)),
          stream_(make_stream(ranks_, settings)), outputs_(outputs)
    {
    }

    ~cohort_runner()
    {
        for (const std::unique_ptr<map_in_writing> &writing : writing_)
            if (writing->compressor.joinable())
                writing->compressor.join();
        if (reading_.valid())
            reading_.wait();
    }

    outcome<std::vector<cohort_tally>> run(std::span<const cohort_run> runs, list_request *list,
                                           std::vector<class_tallies> *by_class)
    {
        by_class_ = by_class;
        std::vector<cohort_tally> tallies;
        progress_.say("Distributing:\n");
        for (std::size_t k = 0; k < runs.size(); ++k) {
            progress_.say(runs[k].header);
            outcome<cohort_tally> ran = run_cohort(runs[k], k + 1 < runs.size() ? runs[k + 1].file_in : "");
            if (!ran)
                return ran.error();
            tallies.push_back(ran.value());
        }
        progress_.say("Done.\n\n");
        if (status settled = list != nullptr ? write_list(*list) : settle(); !settled)
            return settled.error();
        return tallies;
    }

private:
    static std::unique_ptr<rank_stream> make_stream(const threshold_ranks &ranks, const year_settings &settings)
    {
        if (settings.seed_word == default_seed_word)
            return std::make_unique<rank_stream>(ranks, settings.threads);
        return std::make_unique<rank_stream>(ranks, settings.seed_word, settings.threads,
                                             std::span<const generator_state>{}, stored_state_spacing);
    }

    bool parallel() const { return settings_.threads > 1; }

    // The cells of `name`, read ahead or now.  A failure is reported after
    // the map being written is settled: the plain run would have met that
    // map's failure first.
    outcome<cell_plane> cells_for(const std::string &name)
    {
        outcome<cell_plane> cells = reading_.valid() && reading_name_ == name ? reading_.get() : read_cells(name);
        if (!cells) {
            if (status settled = settle(); !settled)
                return settled.error();
        }
        return cells;
    }

    void read_ahead(const std::string &name)
    {
        if (!parallel() || name.empty() || !may_read_ahead(name))
            return;
        reading_name_ = name;
        reading_ = std::async(std::launch::async, [name] {
            name_this_thread("map reader");
            return read_cells(name);
        });
    }

    outcome<cohort_tally> run_cohort(const cohort_run &run, const std::string &next_input)
    {
        outcome<cell_plane> read = cells_for(run.file_in);
        if (!read)
            return read.error();
        cell_plane &cells = read.value();
        if (run.classes)
            if (status walked = check_walked_classes(*run.classes, cells.last_x, cells.last_y, run.file_in); !walked) {
                if (status settled = settle(); !settled)
                    return settled.error();
                return walked.error();
            }
        read_ahead(next_input);
        if (run.classes)
            return run_cohort_classes(run, cells);
        const std::optional<uint8_t> survive_index = ranks_.index_of(1.0 - static_cast<double>(run.pred));
        const std::optional<uint8_t> dormant_index = ranks_.index_of(static_cast<double>(run.d_prob));
        if (!survive_index || !dormant_index)
            return failure{failure::kind::other, run.file_in, "the cohort's probabilities have no rank"};
        const cohort_tally tally =
            walk_cohort(new_seeds_, cells, *stream_, *survive_index, *dormant_index, !run.file_out.empty());
        return finish_cohort(run, tally, std::move(cells));
    }

    // The cohort with each cell deciding by its habitat class.
    outcome<cohort_tally> run_cohort_classes(const cohort_run &run, cell_plane &cells)
    {
        const cohort_classes &classes = *run.classes;
        class_indices indices;
        for (std::size_t c = 0; c < indices.survive.size(); ++c) {
            if (!classes.listed[c] || !classes.map->reached[c])
                continue;
            const std::optional<uint8_t> survive_index =
                ranks_.index_of(1.0 - static_cast<double>(classes.probabilities[c].pred));
            const std::optional<uint8_t> dormant_index =
                ranks_.index_of(static_cast<double>(classes.probabilities[c].d_prob));
            if (!survive_index || !dormant_index)
                return failure{failure::kind::other, run.file_in, "the cohort's probabilities have no rank"};
            indices.survive[c] = *survive_index;
            indices.dormant[c] = *dormant_index;
        }
        auto tallies = std::make_unique<class_tallies>();
        const cohort_tally tally = walk_cohort_classes(new_seeds_, cells, *stream_, indices, *classes.map,
                                                       !run.file_out.empty(), *tallies);
        if (by_class_ != nullptr)
            by_class_->push_back(*tallies);
        return finish_cohort(run, tally, std::move(cells));
    }

    // The cohort's line and its dormant map.
    outcome<cohort_tally> finish_cohort(const cohort_run &run, const cohort_tally &tally, cell_plane cells)
    {
        char line[64];
        std::snprintf(line, sizeof line, "\t\t%lld Seeds recruited from ", tally.germinated);
        progress_.say(line + run.file_in + ".\n\n");
        if (!run.file_out.empty())
            if (status written = write_map(run.file_out, std::move(cells)); !written)
                return written.error();
        return tally;
    }

    // The plain run opens the map after the cohort's line and writes it
    // before the next cohort begins.  Here up to maps_in_writing maps are
    // compressed at once, each on its own thread; the oldest is settled
    // first when that many are.  The plane is turned into the map here and
    // freed before the next cohort's map is read.
    status write_map(const std::string &name, cell_plane dormants)
    {
        if (writing_.size() >= maps_in_writing)
            if (status settled = settle_oldest(); !settled)
                return settled;
        outcome<gd_image> made = dormant_map(dormants);
        if (!made)
            return made.error();
        gd_image map = std::move(made.value());
        dormants = {};
        outcome<output_file> opened = open_output(name);
        if (!opened) {
            // An earlier map that fails comes first, as in the plain order.
            if (status settled = settle(); !settled)
                return settled;
            return opened.error();
        }
        writing_.push_back(std::make_unique<map_in_writing>());
        map_in_writing &writing = *writing_.back();
        writing.file = std::move(opened.value());
        const int level = settings_.png_level;
        if (!parallel()) {
            compress_map(std::move(map), writing.file.stream(), level);
            return settle();
        }
        writing.compressor = std::thread(
            [level, stream = writing.file.stream(), &thrown = writing.thrown](gd_image owned) {
                try {
                    name_this_thread("map compressor");
                    compress_map(std::move(owned), stream, level);
                } catch (...) {
                    thrown = std::current_exception();
                }
            },
            std::move(map));
        progress_.hold();
        return {};
    }

    // The seedling list of the finished grid, formatted and written on its
    // own thread while the last maps are compressed; announced, and its
    // failures reported, in the plain order once those maps are settled.
    status write_list(list_request &list)
    {
        if (!parallel()) {
            // Without threads, the plain order exactly: the last map is
            // closed before the list is opened.
            if (status settled = settle(); !settled)
                return settled;
        }
        const outcome<long long> written =
            write_year_list(new_seeds_, list.name, outputs_, parallel(), [this](bool opened) {
                const status settled = settle();
                if (settled && opened)
                    progress_.say("Writing Data File\n");
                return settled;
            });
        if (!written)
            return written.error();
        list.written = written.value();
        return {};
    }

    // Settles every map in writing, oldest first.
    status settle()
    {
        while (!writing_.empty())
            if (status settled = settle_oldest(); !settled)
                return settled;
        return {};
    }

    // Waits for the oldest map in writing and closes it here, on the run's
    // own thread, where the plain run syncs and closes its files.  Written
    // and closed: it joins the outputs and the text held for it is printed.
    // Failed: the later maps are waited for and dropped with their
    // temporary files, the held text is dropped and the failure returned.
    status settle_oldest()
    {
        std::unique_ptr<map_in_writing> oldest = std::move(writing_.front());
        writing_.pop_front();
        if (oldest->compressor.joinable())
            oldest->compressor.join();
        if (oldest->thrown)
            std::rethrow_exception(oldest->thrown);
        const status written = close_output(oldest->file);
        if (!written) {
            for (const std::unique_ptr<map_in_writing> &later : writing_)
                if (later->compressor.joinable())
                    later->compressor.join();
            writing_.clear();
            progress_.drop();
            return written;
        }
        outputs_.push_back(std::move(oldest->file));
        progress_.release_oldest();
        return {};
    }

    unsigned char **new_seeds_;
    const year_settings settings_;
    const threshold_ranks ranks_;
    std::unique_ptr<rank_stream> stream_;
    std::vector<output_file> &outputs_;
    std::vector<class_tallies> *by_class_ = nullptr;
    ordered_progress progress_;
    std::future<outcome<cell_plane>> reading_;
    std::string reading_name_;
    std::deque<std::unique_ptr<map_in_writing>> writing_;
};

}  // namespace

int available_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::vector<double> year_thresholds(std::span<const cohort_run> runs)
{
    std::vector<double> thresholds;
    bool by_class = false;
    for (const cohort_run &run : runs) {
        if (!run.classes) {
            thresholds.push_back(1.0 - static_cast<double>(run.pred));
            thresholds.push_back(static_cast<double>(run.d_prob));
            continue;
        }
        by_class = true;
        for (std::size_t c = 0; c < run.classes->probabilities.size(); ++c)
            if (run.classes->listed[c] && run.classes->map->reached[c]) {
                thresholds.push_back(1.0 - static_cast<double>(run.classes->probabilities[c].pred));
                thresholds.push_back(static_cast<double>(run.classes->probabilities[c].d_prob));
            }
    }
    // Classes share values: each distinct threshold is ranked once, so that
    // as many classes as a rank can tell apart run on the fast year.
    if (by_class) {
        std::sort(thresholds.begin(), thresholds.end());
        thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    }
    return thresholds;
}

bool fast_year_takes(std::span<const cohort_run> runs)
{
    return year_thresholds(runs).size() <= threshold_ranks::most_thresholds;
}

cohort_tally walk_cohort(unsigned char **new_seed, cell_plane &cells, rank_stream &stream, uint8_t survive_index,
                         uint8_t dormant_index, bool writes_map)
{
    cohort_tally tally;
    // Cells on row or column field_cells have no pixel in the map written:
    // their dormant seeds are not carried over.
    const int last_written = field_cells - 1;
    const auto height = static_cast<std::size_t>(cells.last_y);
    // x outer, y inner, as the plain walk: the order of the draws is part
    // of the results.
    for (int x = 1; x <= cells.last_x; ++x) {
        uint8_t *column = cells.counts.data() + static_cast<std::size_t>(x - 1) * height;
        unsigned char *grid_column = new_seed[x];
        for (std::size_t i = 0; i < height; ++i) {
            const int count = column[i];
            if (count == 0)
                continue;
            // All predation draws of the cell first, then one dormancy draw
            // per survivor.
            const int total = stream.count_at_most(count, survive_index);
            const int dormant = stream.count_at_most(total, dormant_index);
            const int germ = total - dormant;
            unsigned char &cell = grid_column[i + 1];
            const int kept = std::min(cell + germ, 255) - cell;
            cell = static_cast<unsigned char>(cell + kept);
            column[i] = static_cast<uint8_t>(dormant);
            tally.seeds_read += count;
            tally.lost_to_predation += count - total;
            tally.germinated += germ;
            tally.dormant += dormant;
            tally.seedlings_kept += kept;
            if (writes_map && x <= last_written && static_cast<int>(i) + 1 <= last_written)
                tally.carried_over += dormant;
        }
    }
    return tally;
}

cohort_tally walk_cohort_classes(unsigned char **new_seed, cell_plane &cells, rank_stream &stream,
                                 const class_indices &indices, const habitat_map &classes, bool writes_map,
                                 class_tallies &by_class)
{
    const int last_written = field_cells - 1;
    const auto height = static_cast<std::size_t>(cells.last_y);
    // x outer, y inner, as the plain walk; each cell draws exactly as in
    // walk_cohort, only its two indices are its class's.
    for (int x = 1; x <= cells.last_x; ++x) {
        uint8_t *column = cells.counts.data() + static_cast<std::size_t>(x - 1) * height;
        const uint8_t *class_column = classes.classes.data() + static_cast<std::size_t>(x - 1) * field_cells;
        unsigned char *grid_column = new_seed[x];
        const bool carried = writes_map && x <= last_written;
        for (std::size_t i = 0; i < height; ++i) {
            const int count = column[i];
            if (count == 0)
                continue;
            const uint8_t habitat = class_column[i];
            const int total = stream.count_at_most(count, indices.survive[habitat]);
            const int dormant = stream.count_at_most(total, indices.dormant[habitat]);
            const int germ = total - dormant;
            unsigned char &cell = grid_column[i + 1];
            const int kept = std::min(cell + germ, 255) - cell;
            cell = static_cast<unsigned char>(cell + kept);
            column[i] = static_cast<uint8_t>(dormant);
            cohort_tally &tally = by_class[habitat];
            tally.seeds_read += count;
            tally.lost_to_predation += count - total;
            tally.germinated += germ;
            tally.dormant += dormant;
            tally.seedlings_kept += kept;
            if (carried && static_cast<int>(i) + 1 <= last_written)
                tally.carried_over += dormant;
        }
    }
    cohort_tally sum;
    for (const cohort_tally &tally : by_class)
        add_tally(sum, tally);
    return sum;
}

outcome<std::vector<cohort_tally>> distribute_cohorts_fast(unsigned char **new_seeds, std::span<const cohort_run> runs,
                                                           const year_settings &settings,
                                                           std::vector<output_file> &outputs, list_request *list,
                                                           std::vector<class_tallies> *by_class)
{
    outcome<threshold_ranks> ranks = threshold_ranks::make(year_thresholds(runs));
    if (!ranks)
        return ranks.error();
    cohort_runner runner(new_seeds, settings, std::move(ranks.value()), outputs);
    return runner.run(runs, list, by_class);
}

}  // namespace seedbank::distribute
