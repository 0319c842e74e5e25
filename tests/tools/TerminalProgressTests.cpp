// The progress bar kestrune-render draws on a terminal.
#include "tools/render/TerminalProgress.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
juce::String drawn(bool enabled, std::initializer_list<std::pair<juce::int64, juce::int64>> updates)
{
    // The output goes to an anonymous temporary file instead of a terminal, so the exact bytes
    // written, escape sequences included, can be read back.
    std::FILE* stream = std::tmpfile();
    {
        // The inner scope destroys the progress object before the file is read, so its closing
        // clear of the line is captured. With 48000 here, 96000 frames show as 2.0 s.
        kestrune::render::TerminalProgress progress(stream, enabled, 48000);
        for (const auto& [rendered, expected] : updates)
            progress.update(rendered, expected);
    }
    // Writing left the position at the end, so it must go back to the start before reading.
    std::rewind(stream);
    char text[4096] {};
    const auto length = std::fread(text, 1, sizeof(text) - 1, stream);
    std::fclose(stream);
    return juce::String::fromUTF8(text, static_cast<int>(length));
}

TEST(TerminalProgress, RedrawsOneLineOnlyWhenItChangesAndClearsItAtTheEnd)
{
    // 48000 of 96000 fills 15 of the 30 cells and reads 50.0% and 1.0 s.
    const auto text = drawn(true, { { 0, 96000 }, { 10, 96000 }, { 48000, 96000 }, { 96000, 96000 } });
    // The second update changes nothing shown and draws nothing.
    EXPECT_EQ(text, "\rRendering [..............................]   0.0%  0.0 s"
                    "\rRendering [###############...............]  50.0%  1.0 s"
                    "\rRendering [##############################] 100.0%  2.0 s"
                    "\r\033[K");
}

TEST(TerminalProgress, DrawsNothingWhenDisabled)
{
    EXPECT_EQ(drawn(false, { { 0, 96000 }, { 96000, 96000 } }), "");
}
} // namespace
