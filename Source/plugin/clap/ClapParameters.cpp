/*
 * Carries parameter changes both ways between a CLAP host and the processor. Host events enter
 * through applyEvent(), which stores an Entry's automated value or modulation offset;
 * applyToProcessor() then sets the parameter to their clamped sum. Changes made in the editor
 * arrive through the processor's listener callbacks, wait in changeFifo and leave through
 * sendEditorChanges(). The flag applyingHostChange keeps the two directions apart. What the host
 * reads and what goes into a saved state is the automated value, without the modulation.
 */
#include "plugin/clap/ClapParameters.h"

#include <algorithm>
#include <cstring>

namespace brivox
{
    namespace
    {
        // Set while this thread hands the processor a change that came from the host (or a loaded state), so
        // that the change is not sent back to the host as if the editor had made it.
        thread_local bool applyingHostChange = false;

        // The capacity counts bytes, including the terminating zero; a longer text is cut to fit.
        void copyText (const juce::String& text, char* destination, uint32_t capacity) noexcept
        {
            if (capacity == 0)
                return;

            text.copyToUTF8 (destination, (size_t) capacity);
        }
    }

    ClapParameters::ClapParameters (juce::AudioProcessor& processorToUse, const clap_host_t& hostToUse)
        : processor (processorToUse), host (hostToUse)
    {
        hostParams = static_cast<const clap_host_params_t*> (host.get_extension (&host, CLAP_EXT_PARAMS));

        for (auto* parameter : processor.getParameters())
        {
            // Held by pointer so that an entry's address stays put while the vector grows:
            // getInfo() gives it to the host as the cookie.
            auto entry = std::make_unique<Entry>();
            entry->parameter = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            // entries[i] must be the processor's parameter i, because the listener callbacks index
            // by parameterIndex. Each parameter therefore has to be a RangedAudioParameter.
            jassert (entry->parameter != nullptr);

            if (entry->parameter == nullptr)
                continue;

            entry->id = idFor (entry->parameter->getParameterID());
            entry->flags = CLAP_PARAM_IS_AUTOMATABLE
                           | (parameter->isDiscrete() ? CLAP_PARAM_IS_STEPPED : CLAP_PARAM_IS_MODULATABLE);
            entry->automated.store (plainValueOf (*entry->parameter));
            entries.push_back (std::move (entry));
        }

        // Comes last, so that no callback arrives before entries is complete.
        processor.addListener (this);
    }

    ClapParameters::~ClapParameters()
    {
        processor.removeListener (this);
    }

    clap_id ClapParameters::idFor (const juce::String& parameterID) noexcept
    {
        // Derived from the parameter's string ID, so reordering parameters leaves the ids alone,
        // while renaming one breaks a host's saved automation. The mask clears the top bit: a hash
        // of -1 (0xffffffff) becomes 0x7fffffff, so CLAP_INVALID_ID cannot occur.
        return (clap_id) ((juce::uint32) parameterID.hashCode() & 0x7fffffffu);
    }

    double ClapParameters::plainValueOf (const juce::RangedAudioParameter& parameter) noexcept
    {
        return (double) parameter.convertFrom0to1 (parameter.getValue());
    }

    const ClapParameters::Entry* ClapParameters::find (clap_id id) const noexcept
    {
        for (const auto& entry : entries)
            if (entry->id == id)
                return entry.get();

        return nullptr;
    }

    ClapParameters::Entry* ClapParameters::find (clap_id id) noexcept
    {
        return const_cast<Entry*> (std::as_const (*this).find (id));
    }

    uint32_t ClapParameters::count() const noexcept
    {
        return (uint32_t) entries.size();
    }

    bool ClapParameters::getInfo (uint32_t index, clap_param_info_t& info) const noexcept
    {
        if (index >= entries.size())
            return false;

        const auto& entry = *entries[index];
        const auto& parameter = *entry.parameter;
        const auto& range = parameter.getNormalisableRange();

        info = {};
        info.id = entry.id;
        info.flags = entry.flags;
        // The host hands this pointer back with value events, which saves applyEvent() the search
        // by id.
        info.cookie = const_cast<Entry*> (&entry);
        copyText (parameter.getName (CLAP_NAME_SIZE - 1), info.name, CLAP_NAME_SIZE);
        info.module[0] = 0;
        info.min_value = (double) range.start;
        info.max_value = (double) range.end;
        info.default_value = (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
        return true;
    }

    bool ClapParameters::getValue (clap_id id, double& value) const noexcept
    {
        if (const auto* entry = find (id))
        {
            // The value without modulation: automated 0.5 with an offset of 0.2 reports 0.5,
            // though the processor runs at 0.7.
            value = entry->automated.load();
            return true;
        }

        return false;
    }

    bool ClapParameters::valueToText (clap_id id, double value, char* text, uint32_t capacity) const noexcept
    {
        const auto* entry = find (id);

        if (entry == nullptr || text == nullptr || capacity == 0)
            return false;

        const auto& parameter = *entry->parameter;
        // The host's value is in the parameter's own units, while getText() takes 0 to 1.
        // getText() limits characters and copyText() bytes, so multi-byte text may still be cut.
        copyText (parameter.getText (parameter.convertTo0to1 ((float) value), (int) capacity - 1), text, capacity);
        return true;
    }

    bool ClapParameters::textToValue (clap_id id, const char* text, double& value) const noexcept
    {
        const auto* entry = find (id);

        if (entry == nullptr || text == nullptr)
            return false;

        const auto& parameter = *entry->parameter;
        value = (double) parameter.convertFrom0to1 (parameter.getValueForText (juce::String::fromUTF8 (text)));
        return true;
    }

    // Returns true for a parameter event, even if its id is unknown or the parameter takes no
    // modulation, and false for anything else, so the caller can tell which events were dealt with
    // here.
    bool ClapParameters::applyEvent (const clap_event_header_t& header) noexcept
    {
        if (header.space_id != CLAP_CORE_EVENT_SPACE_ID)
            return false;

        if (header.type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
            auto* entry = event.cookie != nullptr ? static_cast<Entry*> (event.cookie) : find (event.param_id);

            // The cookie is only a shortcut: if its entry has another id, the id in the event
            // decides.
            if (entry == nullptr || entry->id != event.param_id)
                entry = find (event.param_id);

            if (entry == nullptr)
                return true;

            const auto& range = entry->parameter->getNormalisableRange();
            // Clamped before it is stored, so that getValue() reports a value in range: 1.4 on a
            // range of 0 to 1 is kept as 1.0.
            entry->automated.store (std::clamp (event.value, (double) range.start, (double) range.end));
            applyToProcessor (*entry);
            return true;
        }

        if (header.type == CLAP_EVENT_PARAM_MOD)
        {
            const auto& event = reinterpret_cast<const clap_event_param_mod_t&> (header);
            auto* entry = find (event.param_id);

            if (entry != nullptr && (entry->flags & CLAP_PARAM_IS_MODULATABLE) != 0)
            {
                // The amount replaces the previous offset: two events of 0.1 leave 0.1, not 0.2.
                entry->modulation.store (event.amount);
                applyToProcessor (*entry);
            }

            return true;
        }

        return false;
    }

    void ClapParameters::applyToProcessor (Entry& entry) noexcept
    {
        auto& parameter = *entry.parameter;
        const auto& range = parameter.getNormalisableRange();
        // On a range of 0 to 1, automated 0.9 and offset 0.3 give 1.0. Both parts are kept as they
        // were, so once the offset is 0 the parameter returns to 0.9.
        const auto plain = std::clamp (entry.automated.load() + entry.modulation.load(), (double) range.start, (double) range.end);
        // The range's own mapping, as brivox-render sets a value (the parameter snaps it as it takes it).
        const auto normalised = range.convertTo0to1 ((float) plain);

        if (juce::exactlyEqual (parameter.getValue(), normalised))
            return;

        // As the framework's wrappers hand a host's change to a parameter: its value, then its listeners (the
        // parameter tree's, whose atomic the chain reads at the start of each chunk).
        const juce::ScopedValueSetter<bool> fromHost (applyingHostChange, true);
        parameter.setValueNotifyingHost (normalised);
    }

    void ClapParameters::clearModulation() noexcept
    {
        for (auto& entry : entries)
        {
            entry->modulation.store (0.0);
            applyToProcessor (*entry);
        }
    }

    void ClapParameters::prepareListeners() noexcept
    {
        const juce::ScopedValueSetter<bool> fromHost (applyingHostChange, true);

        // The values stay as they are and the listeners hear them once more. The flag keeps our
        // own callback from queueing them for the host.
        for (auto& entry : entries)
            entry->parameter->sendValueChangedMessageToListeners (entry->parameter->getValue());
    }

    void ClapParameters::loadState (const void* data, int sizeInBytes)
    {
        {
            const juce::ScopedValueSetter<bool> fromHost (applyingHostChange, true);
            processor.setStateInformation (data, sizeInBytes);
        }

        // The automated value is read before the modulation is put back on top: a loaded 0.4 with
        // an offset of 0.1 gives automated 0.4 and a parameter at 0.5.
        for (auto& entry : entries)
        {
            entry->automated.store (plainValueOf (*entry->parameter));

            if (! juce::exactlyEqual (entry->modulation.load(), 0.0))
                applyToProcessor (*entry);
        }

        // The load was not queued as changes, so the host is told to read the values again. CLAP
        // allows rescan on the main thread only.
        if (hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);
    }

    // A state taken from the processor holds modulated values. Those are replaced by the automated
    // ones, so that a passing offset does not come back as a setting.
    void ClapParameters::storeAutomatedValues (juce::MemoryBlock& state) const
    {
        const bool anyModulated = std::any_of (entries.begin(), entries.end(), [] (const auto& entry)
        {
            return ! juce::exactlyEqual (entry->modulation.load(), 0.0);
        });

        if (! anyModulated)
            return;

        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return;

        for (const auto& entry : entries)
        {
            if (juce::exactlyEqual (entry->modulation.load(), 0.0))
                continue;

            if (auto* child = xml->getChildByAttribute ("id", entry->parameter->getParameterID()))
            {
                // What the parameter tree would store for the automated value: the parameter's own value of it,
                // as a float, written as the tree writes a property.
                const auto& parameter = *entry->parameter;
                const auto stored = parameter.convertFrom0to1 (parameter.convertTo0to1 ((float) entry->automated.load()));
                child->setAttribute ("value", juce::var (stored).toString());
            }
        }

        state.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
    }

    void ClapParameters::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
    {
        if (applyingHostChange || ! juce::isPositiveAndBelow (parameterIndex, (int) entries.size()))
            return;

        auto& entry = *entries[(size_t) parameterIndex];
        // The parameter's new value includes the modulation, so the offset is taken out: 0.7 under
        // an offset of 0.2 is stored as 0.5. Otherwise applyToProcessor() would add the offset
        // twice.
        const auto automated = (double) entry.parameter->convertFrom0to1 (newValue) - entry.modulation.load();
        entry.automated.store (automated);
        queue ({ Change::Kind::value, (uint32_t) parameterIndex, automated });
    }

    void ClapParameters::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
    {
        if (! applyingHostChange && juce::isPositiveAndBelow (parameterIndex, (int) entries.size()))
            queue ({ Change::Kind::begin, (uint32_t) parameterIndex, 0.0 });
    }

    void ClapParameters::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
    {
        if (! applyingHostChange && juce::isPositiveAndBelow (parameterIndex, (int) entries.size()))
            queue ({ Change::Kind::end, (uint32_t) parameterIndex, 0.0 });
    }

    void ClapParameters::queue (Change change) noexcept
    {
        {
            // A full queue drops the change; for a value, automated has already been updated. The
            // inner block commits the write before the flush is requested, so the host finds it
            // there.
            const auto scope = changeFifo.write (1);

            if (scope.blockSize1 > 0)
                changes[(size_t) scope.startIndex1] = change;
        }

        // The host then calls process or, while it is not processing, flush.
        if (hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush (&host);
    }

    void ClapParameters::sendEditorChanges (const clap_output_events_t& out) noexcept
    {
        const auto scope = changeFifo.read (changeFifo.getNumReady());

        const auto send = [this, &out] (const Change& change)
        {
            const auto& entry = *entries[change.index];

            if (change.kind == Change::Kind::value)
            {
                clap_event_param_value_t event {};
                // Time 0 is the start of the block, so these events belong before any with a later
                // time.
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                event.param_id = entry.id;
                event.cookie = const_cast<Entry*> (&entry);
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = change.value;
                out.try_push (&out, &event.header);
                return;
            }

            clap_event_param_gesture_t event {};
            const auto type = change.kind == Change::Kind::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, (uint16_t) type, 0 };
            event.param_id = entry.id;
            out.try_push (&out, &event.header);
        };

        // The waiting changes may wrap round the end of the buffer: in a ring of 8, four from slot
        // 6 on are 6 and 7, then 0 and 1. Sending this block first keeps a gesture's begin, values
        // and end in order.
        for (int i = 0; i < scope.blockSize1; ++i)
            send (changes[(size_t) (scope.startIndex1 + i)]);

        for (int i = 0; i < scope.blockSize2; ++i)
            send (changes[(size_t) (scope.startIndex2 + i)]);
    }
}
