#include "distrib.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <gd.h>

#include "beta.h"
#include "field.h"
#include "habitat.h"
#include "owners.h"
#include "ranged_arrays.h"
#include "seed_map.h"

namespace seedbank::distribute {

namespace {

// pallet[v] is the colour index of count v in `map`.  A seed map's palette
// holds the 256 greys in index order, so this is v itself; looking the greys
// up keeps the written counts right whatever order they were allocated in.
void fill_pallet(unsigned char *pallet, gdImagePtr map)
{
    for (int value = 0; value <= 255; ++value)
        pallet[value] = static_cast<unsigned char>(gdImageColorExact(map, value, value, value));
}

}  // namespace

outcome<cohort_tally> distrib(unsigned char **new_seed, const std::string &file_in, const std::string &file_out,
                              float d_prob, float pred, std::vector<output_file> &outputs,
                              const cohort_classes *classes, class_tallies *by_class)
{
    owned_cvector pallet(0, 255);
    if (!pallet.allocated())
        return pallet.allocated().error();
    outcome<gd_image> read = read_seed_map(file_in);
    if (!read)
        return read.error();
    gdImagePtr im_1 = read.value().get();
    gd_image written_map;
    gdImagePtr im_2 = nullptr;
    if (!file_out.empty()) {
        outcome<gd_image> created = create_seed_map(field_cells, field_cells);
        if (!created)
            return created.error();
        written_map = std::move(created.value());
        im_2 = written_map.get();
        fill_pallet(pallet.get(), im_2);
    }

    // Only cells that lie on a pixel of the map can hold seeds: the others
    // read 0, take no draw, leave the grid as it is and are written as 0,
    // which the new map already holds.  So the loops stop at the map's edge
    // (or at the field's, for a larger map), and empty cells are skipped;
    // the draws and every output are those of a visit of all 5000 x 5000.
    const int last_x = std::min(field_cells, gdImageSX(im_1) - 1);
    const int last_y = std::min(field_cells, gdImageSY(im_1) - 1);
    cohort_tally tally;
    if (classes != nullptr)
        if (status walked = check_walked_classes(*classes, last_x, last_y, file_in); !walked)
            return walked.error();

    // x outer, y inner: the order of the draws is part of the results.
    for (int x = 1; x <= last_x; ++x) {
        unsigned char *grid_column = new_seed[x];
        for (int y = 1; y <= last_y; ++y) {
            // read_seed_map accepts palette images only: the pixel is the count.
            const int count = im_1->pixels[y][x];
            if (count == 0)
                continue;
            // The cell's own class decides with its values, in the same draws.
            const int habitat = classes != nullptr ? classes->map->at(x, y) : 0;
            const float cell_pred =
                classes != nullptr ? classes->probabilities[static_cast<std::size_t>(habitat)].pred : pred;
            const float cell_d_prob =
                classes != nullptr ? classes->probabilities[static_cast<std::size_t>(habitat)].d_prob : d_prob;

            // All predation draws of the cell first, then one dormancy draw
            // per survivor.
            int total = 0;
            for (int seed = 0; seed < count; ++seed)
                if (seed_survives(ibeta(1, 1), cell_pred))
                    ++total;
            int dormants = 0;
            int germ = 0;
            for (int seed = 0; seed < total; ++seed) {
                if (seed_stays_dormant(ibeta(1, 1), cell_d_prob))
                    ++dormants;
                else
                    ++germ;
            }

            // Germinations beyond 255 are dropped from the grid but counted.
            const int kept = std::min(grid_column[y] + germ, 255) - grid_column[y];
            grid_column[y] = static_cast<unsigned char>(grid_column[y] + kept);
            cohort_tally cell;
            cell.seeds_read = count;
            cell.lost_to_predation = count - total;
            cell.germinated = germ;
            cell.dormant = dormants;
            cell.seedlings_kept = kept;
            // dormants <= count <= 255.  Cells on row or column 5000 have no
            // pixel in the 5000 x 5000 map written.
            if (im_2 != nullptr && x < field_cells && y < field_cells) {
                im_2->pixels[y][x] = pallet[dormants];
                cell.carried_over = dormants;
            }
            add_tally(tally, cell);
            if (by_class != nullptr)
                add_tally((*by_class)[static_cast<std::size_t>(habitat)], cell);
        }
    }

    std::printf("\t\t%lld Seeds recruited from %s.\n\n", tally.germinated, file_in.c_str());
    if (im_2 != nullptr) {
        outcome<output_file> map = write_seed_map(im_2, file_out);
        if (!map)
            return map.error();
        outputs.push_back(std::move(map.value()));
    }
    return tally;
}

}  // namespace seedbank::distribute
