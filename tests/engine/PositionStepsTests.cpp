#include "engine/PositionSteps.h"

#include <gtest/gtest.h>

#include <cmath>

using kestrune::addedInBinade;

TEST(PositionSteps, MultipliedStepsEqualTheChainOfAdditions)
{
    // Steps of playback from far below to above the root, both directions, steps whose rounding to
    // a binade's grid is a tie, and positions on and next to binade edges
    const double steps[] = { 0.372 * std::pow(2.0, -32.0 / 12.0), 0.372, 1.0, 1.0 / 3.0, 2.23, 0x1p-44, 3.0 * 0x1p-44,
                             0x1p-43 + 0x1p-44, 7.0 };
    const double starts[] = { 23.0, 23.5, 100.37, 1024.0, std::nextafter(1024.0, 0.0), std::nextafter(2048.0, 0.0),
                              2047.2, 48000.0 * 600.0 + 0.1, 0.75 };
    int multiplied = 0, refused = 0;
    for (const double magnitude : steps)
        for (const double direction : { 1.0, -1.0 })
            for (const double start : starts)
                for (const int count : { 1, 5, 64 })
                {
                    const double step = direction * magnitude;
                    const double added = addedInBinade(start, step, count);
                    if (std::isnan(added))
                    {
                        ++refused;
                        continue;
                    }
                    ++multiplied;
                    double q = start;
                    for (int k = 0; k <= count; ++k)
                    {
                        EXPECT_EQ(start + static_cast<double>(k) * added, q)
                            << start << " + " << k << " x " << step;
                        q = q + step;
                    }
                }
    // both ways are taken: most stretches stay in one binade, those over an edge or with a tie do not
    EXPECT_GT(multiplied, refused);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(std::isnan(addedInBinade(std::nextafter(1024.0, 0.0), 1.0, 1)));
    EXPECT_TRUE(std::isnan(addedInBinade(1024.0, -1.0, 1)));
    EXPECT_TRUE(std::isnan(addedInBinade(1000.0, 0x1p-44, 1)));   // half the grid at 1000: a tie
}
