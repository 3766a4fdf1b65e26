/*
 * Clears, totals and writes out the seedling grid, whose cells are rows and columns 1..field_cells
 * with index 0 unused. write_year_list opens the list, overlaps writing it with a caller's
 * meanwhile step when asked, and appends the list to outputs only when every step succeeded.
 */
#include "seedling_grid.h"

#include <cstring>
#include <exception>
#include <thread>

#include "field.h"
#include "seedling_lines.h"
#include "seedling_list.h"
#include "thread_name.h"

namespace seedbank::distribute {

void clear_grid(unsigned char **new_seeds)
{
    for (int x = 1; x <= field_cells; ++x)
        std::memset(&new_seeds[x][1], 0, field_cells);
}

long long grid_total(unsigned char **new_seeds)
{
    long long total = 0;
    for (int x = 1; x <= field_cells; ++x)
        for (int y = 1; y <= field_cells; ++y)
            total += new_seeds[x][y];
    return total;
}

void give_empty_grid_one_seedling(unsigned char **new_seeds)
{
    // A grid with no seedling at all gets one at cell (100, 100), so the written list always has
    // at least one line.
    if (grid_total(new_seeds) == 0)
        new_seeds[100][100] = 1;
}

long long write_seedling_grid(FILE *list, unsigned char **new_seeds)
{
#ifdef SEEDBANK_REFERENCE_PATHS
    return write_seedling_grid_plainly(list, new_seeds);
#else
    const seedling_grid_formatter formatter(field_cells);
    return formatter.format_columns(new_seeds, 1, field_cells, stream_sink(list));
#endif
}

long long write_seedling_grid_plainly(FILE *list, unsigned char **new_seeds)
{
    long long total = 0;
    for (int x = 1; x <= field_cells; ++x)
        for (int y = 1; y <= field_cells; ++y)
            for (int seedling = 0; seedling < new_seeds[x][y]; ++seedling) {
                write_seedling(list, x, y);
                ++total;
            }
    return total;
}

outcome<long long> write_year_list(unsigned char **new_seeds, const std::string &name,
                                   std::vector<output_file> &outputs, bool on_thread,
                                   const std::function<status(bool opened)> &meanwhile)
{
    give_empty_grid_one_seedling(new_seeds);
    outcome<output_file> opened = open_seedling_list(name);
    long long written = 0;
    std::exception_ptr thrown;
    const auto write = [&] {
        try {
            written = write_seedling_grid(opened.value().stream(), new_seeds);
        } catch (...) {
            thrown = std::current_exception();
        }
    };
    // Joined on every way out, before the list it writes goes.
    std::jthread writer;
    if (opened && on_thread)
        writer = std::jthread([&] {
            name_this_thread("list writer");
            write();
        });
    // meanwhile runs in every case, told whether the list opened; when not on a thread the list is
    // written only after it succeeds.
    const status settled = meanwhile(opened.ok());
    if (opened && settled && !on_thread)
        write();
    if (writer.joinable())
        writer.join();
    if (thrown)
        std::rethrow_exception(thrown);
    // Failures are ranked: an exception from the writer first, then meanwhile's failure, then the
    // open's; the list reaches outputs only when all three are clear.
    if (!settled)
        return settled.error();
    if (!opened)
        return opened.error();
    outputs.push_back(std::move(opened.value()));
    return written;
}

}  // namespace seedbank::distribute
