#include "block_summary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "summary_margins.h"
#include "two_halves.h"

namespace seedbank::summarize {

namespace {

constexpr int block_side = 10;
constexpr int blocks = data_side / block_side;

}  // namespace

int round(float value, float cutoff)
{
    double down = std::floor(static_cast<double>(value));
    double threshold = static_cast<double>(value) - static_cast<double>(cutoff);
    if (down > threshold)
        return static_cast<int>(down);
    return static_cast<int>(std::ceil(static_cast<double>(value)));
}

int block_maximum(unsigned char **field)
{
    const auto [low, high] = over_two_halves(1, blocks, [field](int first, int last) {
        int max_sum = 1;
        for (int i = first; i <= last; ++i) {
            // The totals of the blocks of one block column, gathered over its
            // ten grid columns in storage order.
            int totals[blocks + 1] = {};
            for (int x = block_side * i - (block_side - 1); x <= block_side * i; ++x)
                for (int y = 1; y <= data_side; ++y)
                    totals[(y + block_side - 1) / block_side] += field[x][y];
            for (int j = 1; j <= blocks; ++j)
                if (totals[j] > max_sum)
                    max_sum = totals[j];
        }
        return max_sum;
    });
    return std::max(low, high);
}

void scale_blocks(unsigned char **field, int max_sum)
{
    // A running sum is at most a full block of 255s, so every scaled value
    // is looked up from a table made once: one division per possible sum
    // instead of one per cell.
    constexpr int largest_sum = block_side * block_side * 255;
    std::vector<unsigned char> scaled(largest_sum + 1);
    for (int sum = 0; sum <= largest_sum; ++sum)
        scaled[static_cast<std::size_t>(sum)] =
            static_cast<unsigned char>(round(static_cast<float>(153 * sum / max_sum), 0.5f));
    // Block columns are independent: each half scales its own.
    over_two_halves(1, blocks, [field, &scaled](int first, int last) {
        for (int i = first; i <= last; ++i)
            for (int j = 1; j <= blocks; ++j) {
                int sum = 0;
                for (int x = block_side * i - (block_side - 1); x <= block_side * i; ++x)
                    for (int y = block_side * j - (block_side - 1); y <= block_side * j; ++y) {
                        sum += field[x][y];
                        field[x][y] = scaled[static_cast<std::size_t>(sum)];
                    }
            }
        return 0;
    });
}

}  // namespace seedbank::summarize
