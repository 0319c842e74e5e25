/*
 * Draws a one-line progress bar on a stream and redraws it only when the shown tenth of a percent
 * changes. The destructor erases the line, but only if something was drawn.
 */
#include "tools/render/TerminalProgress.h"

namespace kestrune::render
{
TerminalProgress::TerminalProgress(std::FILE* s, bool on, int rate) : stream(s), enabled(on), sampleRate(rate)
{
}

TerminalProgress::~TerminalProgress()
{
    // Leave the terminal line empty again.
    if (enabled && shownPermille >= 0)
    {
        std::fputs("\r\033[K", stream);
        std::fflush(stream);
    }
}

void TerminalProgress::update(juce::int64 rendered, juce::int64 expected)
{
    if (! enabled || expected <= 0)
        return;
    // This is capped at 1000 so that rendering past the expected length still reads 100%. A
    // non-positive expected length returns early above, which also avoids dividing by zero.
    const auto permille = static_cast<int>(std::min<juce::int64>(1000, rendered * 1000 / expected));
    if (permille == shownPermille)
        return;
    shownPermille = permille;

    constexpr int width = 30;
    // For example, 24000 of 48000 samples gives 500 permille, 15 of the 30 cells filled, and
    // "50.0%".
    const int filled = permille * width / 1000;
    const juce::String bar = juce::String::repeatedString("#", filled) + juce::String::repeatedString(".", width - filled);
    const auto seconds = static_cast<double>(rendered) / sampleRate;
    std::fprintf(stream, "\rRendering [%s] %5.1f%%  %.1f s", bar.toRawUTF8(), permille / 10.0, seconds);
    std::fflush(stream);
}
} // namespace kestrune::render
