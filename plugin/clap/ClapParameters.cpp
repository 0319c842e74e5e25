/*
 * Maps the processor's JUCE parameters to CLAP ids, ranges, texts and events, and carries changes
 * both ways. The constructor builds one Entry per parameter plus an id-sorted index that find
 * searches by binary search. Host values come in through applyHostValue under a HostChangeScope,
 * which the listener callbacks check so the host's own changes are not echoed back. Other changes
 * and gestures go into a lock-free queue that emitQueuedChanges drains into output events.
 * Overflow and wholesale changes build up in the pendingRescan and pendingDirty atomics, which
 * onMainThread hands to the host after a requestCallback.
 */
#include "plugin/clap/ClapParameters.h"

#include "engine/ExactlyEqual.h"

#include <algorithm>
#include <cmath>

namespace kestrune::clap
{
namespace
{
// Per thread, so a host change applied on the audio thread does not hide an editor change made at
// the same moment on the main thread, and the reverse.
thread_local bool hostIsChanging = false;
thread_local bool insideProcessing = false;

bool isWhole(double value) noexcept
{
    return exactlyEqual(std::floor(value), value);
}

// Stepped in CLAP's sense: every legal plain value is a whole number.
bool hasWholeValues(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // For example, start 0 with interval 1 is stepped. Start 0.5 with interval 1 gives 0.5, 1.5, …
    // and is not. Interval 0 fails the first test.
    return range.interval >= 1.0f && isWhole(range.interval) && isWhole(range.start);
}

juce::String modulePath(const juce::AudioProcessor& processor, juce::AudioProcessorParameter* parameter)
{
    juce::StringArray names;
    for (const auto* group : processor.getParameterTree().getGroupsForParameter(parameter))
        names.add(group->getName());
    return names.joinIntoString("/");
}
} // namespace

// Saving the thread's flag lets scopes nest: an inner scope's destructor restores true rather than
// clearing the outer one's.
Parameters::HostChangeScope::HostChangeScope() noexcept : previous(hostIsChanging)
{
    hostIsChanging = true;
}

Parameters::HostChangeScope::~HostChangeScope()
{
    hostIsChanging = previous;
}

Parameters::ProcessingScope::ProcessingScope() noexcept : previous(insideProcessing)
{
    insideProcessing = true;
}

Parameters::ProcessingScope::~ProcessingScope()
{
    insideProcessing = previous;
}

clap_id Parameters::idFor(const juce::String& parameterId) noexcept
{
    std::uint32_t hash = 0;
    // Worked example for "ab": 0*31+97 = 97, then 97*31+98 = 3105, and masking leaves 3105.
    // Unsigned arithmetic wraps modulo 2^32 on long ids, and an empty id hashes to 0.
    for (auto character = parameterId.getCharPointer(); ! character.isEmpty();)
        hash = 31u * hash + static_cast<std::uint32_t>(character.getAndAdvance());
    // Clearing the top bit keeps every id below 0x80000000, so no hashed id can equal
    // CLAP_INVALID_ID.
    return hash & 0x7fffffffu;
}

Parameters::Parameters(juce::AudioProcessor& owner, const HostAccess& hostAccess)
    : processor(owner), host(hostAccess)
{
    for (auto* parameter : processor.getParameters())
    {
        Entry entry;
        entry.parameter = parameter;
        entry.ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // A parameter without a string id uses its index as its id, in the same id space as the
        // hashed ones, and the duplicate check below covers both.
        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(parameter))
            entry.id = idFor(withId->paramID);
        else
            entry.id = static_cast<clap_id>(parameter->getParameterIndex());

        if (parameter->isAutomatable())
            entry.flags |= CLAP_PARAM_IS_AUTOMATABLE;
        if (entry.ranged != nullptr && hasWholeValues(*entry.ranged))
            entry.flags |= CLAP_PARAM_IS_STEPPED;
        entry.module = modulePath(processor, parameter);

        // The position in entries is taken before the push, so it names this entry however entries
        // later reallocates.
        indexById.emplace_back(entry.id, static_cast<int>(entries.size()));
        entries.push_back(std::move(entry));
    }
    std::sort(indexById.begin(), indexById.end());

    // Two string ids with one hash would make one of the parameters unreachable.
    jassert(std::adjacent_find(indexById.begin(), indexById.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; })
            == indexById.end());

    // Registered only once every entry exists, so a listener callback never sees a partly built
    // table. The destructor unregisters before the members go.
    processor.addListener(this);
}

Parameters::~Parameters()
{
    processor.removeListener(this);
}

const Parameters::Entry* Parameters::find(clap_id id) const noexcept
{
    // Pairing the id with 0 finds the first pair whose id is not less. The id check then rejects a
    // near miss: asking for 7 among 5 and 9 lands on 9 and returns null.
    const auto found = std::lower_bound(indexById.begin(), indexById.end(), std::make_pair(id, 0));
    if (found == indexById.end() || found->first != id)
        return nullptr;
    return &entries[static_cast<size_t>(found->second)];
}

double Parameters::toPlain(const Entry& entry, float normalised) noexcept
{
    return entry.ranged != nullptr ? static_cast<double>(entry.ranged->convertFrom0to1(normalised))
                                   : static_cast<double>(normalised);
}

float Parameters::toNormalised(const Entry& entry, double plain) noexcept
{
    return entry.ranged != nullptr ? entry.ranged->convertTo0to1(static_cast<float>(plain))
                                   : juce::jlimit(0.0f, 1.0f, static_cast<float>(plain));
}

bool Parameters::getInfo(std::uint32_t index, clap_param_info_t& info) const
{
    if (index >= count())
        return false;

    const auto& entry = entries[index];
    info = {};
    info.id = entry.id;
    info.flags = entry.flags;
    info.cookie = nullptr;
    // The name is asked for one character short of the buffer, and copyToUTF8 is also bounded by
    // the byte size, so a long or multibyte name is cut to fit.
    entry.parameter->getName(CLAP_NAME_SIZE - 1).copyToUTF8(info.name, CLAP_NAME_SIZE);
    entry.module.copyToUTF8(info.module, CLAP_PATH_SIZE);
    info.min_value = entry.ranged != nullptr ? static_cast<double>(entry.ranged->getNormalisableRange().start) : 0.0;
    info.max_value = entry.ranged != nullptr ? static_cast<double>(entry.ranged->getNormalisableRange().end) : 1.0;
    info.default_value = toPlain(entry, entry.parameter->getDefaultValue());
    return true;
}

bool Parameters::getValue(clap_id id, double& value) const
{
    const auto* entry = find(id);
    if (entry == nullptr)
        return false;
    value = toPlain(*entry, entry->parameter->getValue());
    return true;
}

bool Parameters::valueToText(clap_id id, double value, char* text, std::uint32_t capacity) const
{
    const auto* entry = find(id);
    if (entry == nullptr || text == nullptr || capacity == 0 || ! std::isfinite(value))
        return false;

    // The length passed to getText is bounded by both the caller's buffer less its terminator and
    // CLAP_NAME_SIZE. A capacity of 1 asks for an empty text.
    const int longest = static_cast<int>(std::min<std::uint32_t>(capacity - 1, CLAP_NAME_SIZE));
    entry->parameter->getText(toNormalised(*entry, value), longest).copyToUTF8(text, capacity);
    return true;
}

bool Parameters::textToValue(clap_id id, const char* text, double& value) const
{
    const auto* entry = find(id);
    if (entry == nullptr || text == nullptr)
        return false;

    value = toPlain(*entry, entry->parameter->getValueForText(juce::String::fromUTF8(text)));
    return true;
}

void Parameters::applyHostValue(const clap_event_param_value_t& event) noexcept
{
    const auto* entry = find(event.param_id);
    if (entry == nullptr || ! std::isfinite(event.value))
    {
        host.misbehaved("parameter event with an unknown id or a value that is not a number");
        return;
    }

    const float normalised = toNormalised(*entry, event.value);
    if (exactlyEqual(entry->parameter->getValue(), normalised))
        return;

    const HostChangeScope scope;
    // Under the scope, the listener callback this triggers sees hostIsChanging and queues nothing,
    // so the host does not get its own value back.
    entry->parameter->setValueNotifyingHost(normalised);
}

void Parameters::emitQueuedChanges(const clap_output_events_t* out) noexcept
{
    bool lost = false;
    Change change;
    while (changes.pop(change))
    {
        // A missing output list or an index outside entries counts as lost instead of stopping the
        // loop, so the queue is always drained to empty.
        if (out == nullptr || out->try_push == nullptr || ! juce::isPositiveAndBelow(change.index, static_cast<int>(entries.size())))
        {
            lost = true;
            continue;
        }

        const auto& entry = entries[static_cast<size_t>(change.index)];
        bool pushed = false;
        if (change.kind == Change::value)
        {
            clap_event_param_value_t event {};
            // Time 0 puts the event at the start of the block. The -1 fields mark it as global,
            // not tied to a note, port, channel or key.
            event.header = { sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = entry.id;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = toPlain(entry, change.normalised);
            pushed = out->try_push(out, &event.header);
        }
        else
        {
            clap_event_param_gesture_t event {};
            const std::uint16_t type = change.kind == Change::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                           : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = { sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            event.param_id = entry.id;
            pushed = out->try_push(out, &event.header);
        }
        lost = lost || ! pushed;
    }

    // Whatever the host could not take, it reads back as a whole.
    if (lost)
    {
        // requestCallback brings the host to onMainThread, where the accumulated flag becomes the
        // rescan.
        pendingRescan.fetch_or(CLAP_PARAM_RESCAN_VALUES);
        host.requestCallback();
    }
}

void Parameters::discardQueuedChanges() noexcept
{
    Change change;
    while (changes.pop(change))
    {
    }
}

void Parameters::queue(const Change& change)
{
    // A full queue of 4096 changes drops this one. The values rescan then covers it, the same as
    // for an event the host would not take.
    if (! changes.push(change))
    {
        pendingRescan.fetch_or(CLAP_PARAM_RESCAN_VALUES);
        host.requestCallback();
    }
    // Inside process or flush, the queue is drained at the end of that same call, so asking the
    // host for another flush is not needed.
    if (! insideProcessing)
        host.requestFlush();
}

void Parameters::rescan(std::uint32_t flags)
{
    host.rescanParameters(flags);
}

void Parameters::onMainThread()
{
    // exchange reads and clears in one step, so flags another thread sets afterwards stay for the
    // next callback instead of being lost.
    if (const auto flags = pendingRescan.exchange(0); flags != 0)
        rescan(flags);
    if (pendingDirty.exchange(false))
        host.markDirty();
}

void Parameters::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue)
{
    if (! hostIsChanging)
        queue({ index, newValue, Change::value });
}

void Parameters::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    if (! hostIsChanging)
        queue({ index, 0.0f, Change::gestureBegin });
}

void Parameters::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    if (! hostIsChanging)
        queue({ index, 0.0f, Change::gestureEnd });
}

void Parameters::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    std::uint32_t flags = 0;
    if (details.parameterInfoChanged)
        flags |= CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT;
    if (details.programChanged)
        flags |= CLAP_PARAM_RESCAN_VALUES;
    pendingRescan.fetch_or(flags);

    // Changes made under a HostChangeScope, such as a restore from the host, are not marked dirty
    // because the host made them.
    const bool dirty = details.nonParameterStateChanged && ! hostIsChanging;
    if (dirty)
        pendingDirty.store(true);

    if (flags != 0 || dirty)
        host.requestCallback();
}
} // namespace kestrune::clap
