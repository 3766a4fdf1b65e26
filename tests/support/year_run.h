#pragma once
// The driver of the tests that set one way of running a year's cohorts
// beside another (the fast year against the plain one, with and without
// habitats): run in a directory on a fresh grid with standard output
// captured, commit what was written, and collect the output, the grid and
// the five dormant maps of year "2", to be compared byte for byte.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cohort_schedule.h"
#include "field.h"
#include "output_file.h"
#include "owners.h"
#include "seedling_grid.h"

inline std::string file_bytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct year_made {
    std::string out;                  // standard output while the cohorts ran
    std::vector<unsigned char> grid;  // x-major, cells 1..field_cells
    std::vector<std::string> maps;    // Dorm1..Dorm5 of year "2"
};

// Runs `cohorts(grid, outputs)`, which returns whether it ran, in
// `directory`.
template <typename Cohorts> year_made run_year_in(const std::string &directory, Cohorts cohorts)
{
    const std::string previous = std::filesystem::current_path();
    EXPECT_EQ(chdir(directory.c_str()), 0);
    seedbank::owned_cmatrix owned_grid(1, seedbank::field_cells, 1, seedbank::field_cells);
    unsigned char **grid = owned_grid.get();
    seedbank::distribute::clear_grid(grid);
    std::vector<seedbank::output_file> outputs;
    year_made made;
    testing::internal::CaptureStdout();
    const bool ran = cohorts(grid, outputs);
    std::fflush(stdout);
    made.out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(seedbank::commit_outputs(outputs).ok());
    for (int x = 1; x <= seedbank::field_cells; ++x)
        made.grid.insert(made.grid.end(), grid[x] + 1, grid[x] + 1 + seedbank::field_cells);
    for (const char *prefix : {"Dorm1_Yr", "Dorm2_Yr", "Dorm3_Yr", "Dorm4_Yr", "Dorm5_Yr"})
        made.maps.push_back(file_bytes(seedbank::distribute::seed_map_name(prefix, "2")));
    EXPECT_EQ(chdir(previous.c_str()), 0);
    return made;
}
