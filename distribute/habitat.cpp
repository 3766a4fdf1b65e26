/*
 * Turns a palette image into the field's column-major grid of habitat classes and checks that grid
 * against a schedule's classes. read_habitat_map records two class sets: present, the classes of
 * cells 1..field_cells - 1 that check_habitat_classes holds against the schedule, and reached,
 * which adds row and column field_cells. check_walked_classes then tests those edge cells one by
 * one when a walk goes that far.
 */
#include "habitat.h"

#include <algorithm>

#include <gd.h>

#include "seed_map.h"

namespace seedbank::distribute {

outcome<habitat_map> read_habitat_map(const std::string &path)
{
    outcome<gd_image> read = read_seed_map(path);
    if (!read)
        return read.error();
    const gdImagePtr image = read.value().get();
    habitat_map map;
    map.file = path;
    map.classes.assign(static_cast<std::size_t>(field_cells) * field_cells, 0);
    // Pixel row and column 0 hold no cell, so an image of width W covers cells 1..W - 1; a larger
    // image is cut at field_cells, and cells it leaves out keep class 0 from the assign above.
    const int last_x = std::min(field_cells, gdImageSX(image) - 1);
    const int last_y = std::min(field_cells, gdImageSY(image) - 1);
    for (int x = 1; x <= last_x; ++x) {
        uint8_t *column = map.classes.data() + static_cast<std::size_t>(x - 1) * field_cells;
        // read_seed_map accepts palette images only: the pixel is the class.
        for (int y = 1; y <= last_y; ++y)
            column[y - 1] = static_cast<uint8_t>(image->pixels[y][x]);
    }
    // A map of the field has cells 1..field_cells - 1; those outside the
    // habitat image are class 0.
    const int edge = field_cells - 1;
    if (last_x < edge || last_y < edge)
        map.present[0] = true;
    for (int x = 1; x <= std::min(last_x, edge); ++x) {
        const uint8_t *column = map.classes.data() + static_cast<std::size_t>(x - 1) * field_cells;
        // y counts from 0 here because column[y] is cell y + 1, so this covers cells
        // 1..min(last_y, edge) like the x loop.
        for (int y = 0; y < std::min(last_y, edge); ++y)
            map.present[column[y]] = true;
    }
    map.reached = map.present;
    // Row and column field_cells are read from classes, so where the image stops short they add
    // class 0.
    for (int i = 1; i <= field_cells; ++i) {
        map.reached[map.at(field_cells, i)] = true;
        map.reached[map.at(i, field_cells)] = true;
    }
    return map;
}

status check_habitat_classes(const habitat_map &map, const habitat_schedule &schedule,
                             const std::string &schedule_file)
{
    for (std::size_t habitat = 0; habitat < map.present.size(); ++habitat)
        if (map.present[habitat] && !schedule.listed[habitat])
            return failure{failure::kind::schedule, schedule_file,
                           schedule_file + ": habitat class " + std::to_string(habitat) + " of " + map.file +
                               " has no rows"};
    return {};
}

status check_walked_classes(const cohort_classes &classes, int last_x, int last_y, const std::string &file_in)
{
    // Names the first unlisted cell found: column field_cells is checked top to bottom before row
    // field_cells, and each loop runs only when the walk reaches that edge.
    const auto refuse = [&](int x, int y) -> status {
        return failure{failure::kind::schedule, file_in,
                       file_in + ": cell (" + std::to_string(x) + ", " + std::to_string(y) + ") is habitat class " +
                           std::to_string(classes.map->at(x, y)) + ", which " + classes.schedule_file +
                           " does not list"};
    };
    // Cells below field_cells in both directions hold present classes only.
    if (last_x == field_cells)
        for (int y = 1; y <= last_y; ++y)
            if (!classes.listed[classes.map->at(field_cells, y)])
                return refuse(field_cells, y);
    if (last_y == field_cells)
        for (int x = 1; x <= last_x; ++x)
            if (!classes.listed[classes.map->at(x, field_cells)])
                return refuse(x, field_cells);
    return {};
}

void add_tally(cohort_tally &sum, const cohort_tally &tally)
{
    sum.seeds_read += tally.seeds_read;
    sum.lost_to_predation += tally.lost_to_predation;
    sum.germinated += tally.germinated;
    sum.dormant += tally.dormant;
    sum.seedlings_kept += tally.seedlings_kept;
    sum.carried_over += tally.carried_over;
}

}  // namespace seedbank::distribute
