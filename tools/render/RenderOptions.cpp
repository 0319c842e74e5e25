/*
 * Turns the command-line words into RenderOptions and checks each value as it is read. One pass
 * handles everything: --help, --version and --quiet set flags, and each option in withValue
 * consumes the next word verbatim. Options other than --set and --set-at are rejected if given
 * twice, and file names resolve against the working directory. Checks that depend on several
 * options run after the pass: the output file must be given, and --set-at positions must be
 * multiples of the block size. Help and version skip those checks. helpText returns the usage that
 * the error sentences point to.
 */
#include "tools/render/RenderOptions.h"

#include "tools/render/RenderError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace kestrune::render
{
namespace
{
// Whole numbers are digits only: no sign, no blanks, no exponent.
std::optional<juce::int64> parseWholeNumber(const juce::String& text)
{
    // At most 18 digits keeps the value below 10^18, well under the int64 maximum, so
    // getLargeIntValue cannot overflow. "007" gives 7, while "+5", "-1" and "1e3" are rejected.
    if (text.isEmpty() || text.length() > 18 || ! text.containsOnly("0123456789"))
        return std::nullopt;
    return text.getLargeIntValue();
}

// The character filter already rules out blanks, "inf", "nan" and hexadecimal forms before strtod
// sees the text.
std::optional<double> parseNumber(const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly("0123456789+-.eE"))
        return std::nullopt;
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(utf8.c_str(), &end);
    // strtod must consume the whole text: "1e" stops at the "e" and is rejected. errno is reset
    // before the call so that ERANGE is caught, which rejects "1e999" and also an underflow such
    // as "1e-400".
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

// The range is inclusive at both ends, and the error sentence repeats the option and the text
// exactly as they were typed.
juce::int64 wholeNumberIn(const juce::String& option, const juce::String& text, juce::int64 low,
                          juce::int64 high, const juce::String& what)
{
    const auto value = parseWholeNumber(text);
    if (! value || *value < low || *value > high)
        throw RenderError(option + " " + text + ": " + what + " must be a whole number from "
                          + juce::String(low) + " to " + juce::String(high) + ".");
    return *value;
}

// "ID=VALUE" as given to --set or after the sample position of --set-at.
ParameterSetting parseSetting(const juce::String& option, const juce::String& text)
{
    // indexOfChar returns -1 when there is no "=". The equals <= 0 test therefore catches both a
    // missing "=" and an empty identifier such as "=5". In "a=b=c" the identifier is "a" and "b=c"
    // then fails as a number.
    const auto equals = text.indexOfChar('=');
    const auto id = text.substring(0, equals);
    const auto valueText = text.substring(equals + 1);
    if (equals <= 0 || valueText.isEmpty())
        throw RenderError(option + " " + text + ": expected a parameter identifier, \"=\" and a value, such as 1tune=12.");
    const auto value = parseNumber(valueText);
    if (! value)
        throw RenderError(option + " " + text + ": \"" + valueText + "\" is not a number.");
    // The option text is kept for later error messages; --set-at replaces it with its whole
    // argument.
    return { id, *value, option + " " + text };
}
} // namespace

RenderOptions parseOptions(const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    RenderOptions options;
    std::set<juce::String> seen;
    static const std::set<juce::String> repeatable { "--set", "--set-at" };
    static const std::set<juce::String> withValue { "-o", "--midi", "--sample1", "--sample2", "--preset",
                                                    "--set", "--set-at", "--rate", "--block",
                                                    "--length-samples", "--format", "--plugin" };

    // The value word is taken even if it starts with "-", so "-o --midi" names an output file
    // called --midi.
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        if (option == "--help")
        {
            options.showHelp = true;
            continue;
        }
        if (option == "--version")
        {
            options.showVersion = true;
            continue;
        }
        if (option == "--quiet")
        {
            options.quiet = true;
            continue;
        }
        // A word that is neither a flag nor a value option is reported as an unknown option if it
        // starts with "-", and otherwise as a stray argument.
        if (withValue.count(option) == 0)
        {
            if (option.startsWith("-"))
                throw RenderError("unknown option " + option + " (see --help).");
            throw RenderError("unexpected argument \"" + option + "\" (options come as --name value; see --help).");
        }
        if (i + 1 >= arguments.size())
            throw RenderError("option " + option + " needs a value (see --help).");
        // Only options that are not repeatable enter `seen`, so the second occurrence of one of
        // them fails here.
        if (repeatable.count(option) == 0 && ! seen.insert(option).second)
            throw RenderError("option " + option + " is given more than once.");

        const auto value = arguments[++i];
        // Only the file options call this, so only they reject an empty value. Relative names
        // resolve against workingDirectory.
        const auto file = [&] {
            if (value.isEmpty())
                throw RenderError("option " + option + " needs a file name.");
            return workingDirectory.getChildFile(value);
        };

        if (option == "-o")
            options.output = file();
        else if (option == "--midi")
            options.midi = file();
        else if (option == "--sample1")
            options.samples[0] = file();
        else if (option == "--sample2")
            options.samples[1] = file();
        else if (option == "--preset")
            options.preset = file();
        else if (option == "--plugin")
            options.plugin = file();
        else if (option == "--set")
            options.settings.push_back(parseSetting(option, value));
        else if (option == "--set-at")
        {
            // "48128:1cutoff=800" splits at the first ":" into position 48128 and the setting
            // "1cutoff=800". colon <= 0 catches both a missing ":" and an empty position.
            const auto colon = value.indexOfChar(':');
            const auto position = parseWholeNumber(value.substring(0, colon));
            if (colon <= 0 || ! position)
                throw RenderError(option + " " + value + ": expected a sample position, \":\" and ID=VALUE, such as 48128:1cutoff=800.");
            auto setting = parseSetting(option, value.substring(colon + 1));
            setting.option = option + " " + value;
            options.timedSettings.push_back({ *position, std::move(setting) });
        }
        else if (option == "--rate")
            options.sampleRate = static_cast<int>(wholeNumberIn(option, value, minSampleRate, maxSampleRate, "the sample rate"));
        else if (option == "--block")
            options.blockSize = static_cast<int>(wholeNumberIn(option, value, 1, maxBlockSize, "the block size"));
        else if (option == "--length-samples")
            options.lengthSamples = wholeNumberIn(option, value, 1, std::numeric_limits<juce::int32>::max(), "the length");
        else if (option == "--format")
        {
            if (value == "f32")
                options.format = SampleFormat::float32;
            else if (value == "s24")
                options.format = SampleFormat::int24;
            else if (value == "s16")
                options.format = SampleFormat::int16;
            else
                throw RenderError("--format " + value + ": the format must be f32, s24 or s16.");
        }
    }

    // Returning here means "--help" alone succeeds without -o. Unknown or malformed options have
    // already thrown inside the loop, though.
    if (options.showHelp || options.showVersion)
        return options;

    if (options.output == juce::File())
        throw RenderError("no output file: give one with -o OUT.wav (see --help).");

    // Checked after the loop because --block may come after --set-at. With a block size of 512,
    // 48128 (94 × 512) passes and 48000 is rejected.
    for (const auto& timed : options.timedSettings)
        if (timed.sample % options.blockSize != 0)
            throw RenderError(timed.setting.option + ": the sample position must be a multiple of the block size "
                              + juce::String(options.blockSize) + ".");

    return options;
}

juce::String helpText()
{
    return R"(kestrune-render: plays a MIDI file through the Kestrune instrument and writes a WAV file.

Usage: kestrune-render [options] -o OUT.wav

  -o OUT.wav               the WAV file to write (stereo); it is replaced only once the render
                           has succeeded
  --midi FILE.mid          Standard MIDI File (type 0 or 1) to play; all channels; tempo map
                           respected; each event lands on the sample nearest to its time
  --sample1 FILE           load a sample into layer 1 as a user load would (its embedded loop
                           and root key set the layer's parameters)
  --sample2 FILE           the same for layer 2
  --preset FILE            start from a preset or exported state file (.kestrune), restored as a
                           host restores state
  --set ID=VALUE           set a parameter by identifier to a plain value (e.g. 1tune=12,
                           playbackQuality=1), after the preset and sample loads; repeatable;
                           stepped parameters snap to their step
  --set-at SAMPLE:ID=VALUE change a parameter before rendering the block that starts at sample
                           SAMPLE (SAMPLE must be a multiple of the block size); repeatable
  --rate HZ                host sample rate, 8000 to 384000, default 48000
  --block N                block size, 1 to 65536, default 512; blocks always hold exactly N
                           samples (the last one too)
  --length-samples N       render exactly N samples; default: until the last MIDI event has
                           passed and the output has been silent (below 2^-24) for 0.5 s, in
                           whole blocks, capped at the MIDI length + 30 s
  --format f32|s24|s16     WAV sample format, default f32 (stereo always)
  --plugin PATH            render through a built Kestrune.vst3 (JUCE's VST3 hosting),
                           Kestrune.clap (our CLAP host code) or Kestrune.lv2 (our LV2 host
                           code on lilv) instead of the built-in processor, with the same
                           result; through VST3 a block reaches the plug-in in parts that
                           start at its controller, pitch-bend and channel-pressure events,
                           which JUCE 7's hosting would otherwise move to the block start
  --quiet                  no progress bar (it is shown on a terminal by default, on standard
                           error)
  --help                   this text
  --version                the program's version

On success one line on standard output names the file, its length and its peak level.
Library-relative samples in presets are found through your registered sample libraries.
Errors: one sentence on standard error, exit code 2, no output file.
)";
}
} // namespace kestrune::render
