/*
 * Runs kestrune-render from parsed options to a committed WAV file. render turns the options into
 * a RenderPlan, with the MIDI schedule and the timed parameter changes sorted by sample. It then
 * configures the built-in processor, swaps it for a plug-in back-end if one was asked for, and
 * streams each block from renderBlocks into a WavOutput. The output is committed only after the
 * last block. SIGINT and SIGTERM only set a flag, and the write callback turns that flag into an
 * Interrupted exception, which skips the commit. runRenderCommand maps the outcomes to exit codes
 * 0, 130, 2 and 1.
 */
#include "tools/render/RenderCommand.h"

#include "plugin/Identity.h"
#include "tools/render/BlockRenderer.h"
#include "tools/render/ProcessorSetup.h"
#include "tools/render/RenderError.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/TerminalProgress.h"
#include "tools/render/WavOutput.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace kestrune::render
{
namespace
{
// Holds the sample count and peak level that the output reports after commit, used for the summary
// line.
struct Rendered
{
    juce::int64 samples = 0;
    float peak = 0.0f;
};

// Ctrl-C or a termination request ends the render between two blocks, so that the temporary
// output file is removed on the way out instead of being left behind.
volatile std::sig_atomic_t stopRequested = 0;

// Kept apart from RenderError so that runRenderCommand can give an interruption exit code 130
// instead of 2.
struct Interrupted
{
};

// Installs the flag-setting handler for SIGINT and SIGTERM while the object lives; the destructor
// puts the previous handlers back.
class StopOnSignals
{
public:
    StopOnSignals()
    {
        // Clears any flag left from an earlier render, so a stale request does not stop this one.
        stopRequested = 0;
        struct sigaction action {};
        // A lambda without captures converts to a plain function pointer; it only stores to the
        // sig_atomic_t flag.
        action.sa_handler = [](int) { stopRequested = 1; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInterrupt);
        sigaction(SIGTERM, &action, &previousTerminate);
    }

    ~StopOnSignals()
    {
        sigaction(SIGINT, &previousInterrupt, nullptr);
        sigaction(SIGTERM, &previousTerminate, nullptr);
    }

private:
    struct sigaction previousInterrupt {}, previousTerminate {};
};

// Without --plugin the configured processor renders directly. Otherwise the file extension picks
// VST3, LV2 or CLAP, and anything else is rejected before the state is captured.
std::unique_ptr<RenderBackend> makeBackend(const RenderOptions& options, std::unique_ptr<KestruneProcessor> processor)
{
    const auto& plugin = options.plugin;
    if (plugin == juce::File())
        return makeBuiltInBackend(std::move(processor));

    const bool vst3 = plugin.hasFileExtension("vst3"), clap = plugin.hasFileExtension("clap"),
               lv2 = plugin.hasFileExtension("lv2");
    if (! vst3 && ! clap && ! lv2)
        throw RenderError("--plugin " + plugin.getFullPathName()
                          + ": expected a Kestrune.vst3 bundle, a Kestrune.clap file or a Kestrune.lv2 bundle.");

    // The binary gets everything the built-in processor was given (preset, samples, --set
    // values) as the state a host would restore.
    juce::MemoryBlock state;
    // Must come before the reset, because the state is read from this processor.
    processor->getStateInformation(state);
    processor.reset();   // its samples need not stay in memory twice
    if (vst3)
        return makeVst3Backend(plugin, state, options.sampleRate, options.blockSize);
    if (lv2)
        return makeLv2Backend(plugin, state, options.sampleRate, options.blockSize);
    // The only case left after the checks above is a .clap file.
    return makeClapBackend(plugin, state);
}

// Timed settings are resolved while the processor still exists, since makeBackend may destroy it.
// values[i] pairs with timedSettings[i] when the back-end handles are looked up.
Rendered render(const RenderOptions& options, std::FILE* err)
{
    RenderPlan plan;
    plan.sampleRate = options.sampleRate;
    plan.blockSize = options.blockSize;
    plan.lengthSamples = options.lengthSamples;
    if (options.midi != juce::File())
        plan.midi = readMidiFile(options.midi, options.sampleRate);

    ScratchFolder presets;
    auto processor = createConfiguredProcessor(options, presets.folder());

    // Identifiers and ranges are checked against the processor's own parameters, whatever renders.
    std::vector<ParameterValue> values;
    for (const auto& timed : options.timedSettings)
        values.push_back({ timed.setting.value, resolveSetting(*processor, timed.setting).normalised });

    auto backend = makeBackend(options, std::move(processor));
    for (size_t i = 0; i < options.timedSettings.size(); ++i)
    {
        const auto& timed = options.timedSettings[i];
        plan.changes.push_back({ timed.sample, backend->findParameter(timed.setting.id, timed.setting.option), values[i] });
    }
    // stable_sort keeps command-line order among changes at the same sample position.
    std::stable_sort(plan.changes.begin(), plan.changes.end(),
                     [](const TimedChange& a, const TimedChange& b) { return a.sample < b.sample; });

    const StopOnSignals stopOnSignals;   // before the temporary file exists
    WavOutput output(options.output, options.sampleRate, options.format);
    {
        // The progress bar is shown only when --quiet is absent and err is a terminal.
        TerminalProgress progress(err, ! options.quiet && isatty(fileno(err)) != 0, options.sampleRate);
        renderBlocks(
            *backend, plan,
            [&](const juce::AudioBuffer<float>& block, int count) {
                // Checked once per written block, so an interruption takes effect between blocks
                // and unwinds past output.commit().
                if (stopRequested != 0)
                    throw Interrupted {};
                output.write(block, count);
            },
            [&](juce::int64 rendered, juce::int64 expected) { progress.update(rendered, expected); });
    }
    output.commit();
    return { output.samplesWritten(), output.peak() };
}

// Converts the peak to decibels: a peak of 0.5 gives 20 × log10(0.5) ≈ -6.02 dBFS. Above 1.0 it is
// marked clipped, but only for s24 and s16.
juce::String describePeak(float peak, SampleFormat format)
{
    if (peak <= 0.0f)
        return "silent";
    auto text = "peak " + juce::String(20.0 * std::log10(static_cast<double>(peak)), 2) + " dBFS";
    if (peak > 1.0f && format != SampleFormat::float32)
        text << " (clipped)";
    return text;
}
} // namespace

// --help and --version return before anything renders. Exceptions not caught by the earlier
// handlers but derived from std::exception are reported as internal errors with exit code 1.
int runRenderCommand(const juce::StringArray& arguments, std::FILE* out, std::FILE* err)
{
    try
    {
        const auto options = parseOptions(arguments, juce::File::getCurrentWorkingDirectory());
        if (options.showHelp)
        {
            std::fputs(helpText().toRawUTF8(), out);
            return 0;
        }
        if (options.showVersion)
        {
            std::fprintf(out, "kestrune-render %s\n", identity::versionString);
            return 0;
        }

        const auto rendered = render(options, err);
        std::fprintf(out, "%s: %lld samples (%.3f s at %d Hz), %s\n", options.output.getFullPathName().toRawUTF8(),
                     static_cast<long long>(rendered.samples), static_cast<double>(rendered.samples) / options.sampleRate,
                     options.sampleRate, describePeak(rendered.peak, options.format).toRawUTF8());
        return 0;
    }
    catch (const Interrupted&)
    {
        std::fputs("kestrune-render: interrupted; no output file was written.\n", err);
        return 130;
    }
    catch (const RenderError& error)
    {
        std::fprintf(err, "kestrune-render: %s\n", error.sentence().toRawUTF8());
        return 2;
    }
    catch (const std::exception& error)
    {
        std::fprintf(err, "kestrune-render: internal error: %s\n", error.what());
        return 1;
    }
}
} // namespace kestrune::render
