/*
 * Builds the top bar on the shared state, upgrading each preset as it is loaded and filling the
 * settings menu. The preset hook hands the loaded tree to migrateLegacyPreset. That function may
 * wrap a bare legacy tree in the current preset shape, then uses readParameter and writeParameter
 * to turn old dry and wet gains into a mix percentage and an output gain. Menu items write the
 * "OVER" attribute or the Properties switches, and the processor's Switches mirror those changes.
 */
#include "TopBar.h"

namespace
{
    const juce::Identifier paramType { "PARAM" }, idKey { "id" }, valueKey { "value" };
} // namespace

TopBar::TopBar (VyxAudioProcessor& p)
    : cvx::ui::TopBar (p.state),
      processor (p)
{
    // The hook may replace the tree it is given, so later loading steps see the migrated preset;
    // the other two hooks do nothing.
    presetsMenu.preLoad = [this] (juce::ValueTree& preset) { migrateLegacyPreset (preset); };
    presetsMenu.preApply = [] {};
    presetsMenu.postLoad = [] {};
}

TopBar::~TopBar() = default;

//==============================================================================
float TopBar::readParameter (const juce::ValueTree& parameters, const juce::Identifier& parameterId, float defaultValue)
{
    // A missing PARAM child and a child without a value property both give the caller's default.
    const auto child = parameters.getChildWithProperty (idKey, parameterId.toString());
    if (! child.isValid())
        return defaultValue;

    return child.hasProperty (valueKey) ? (float) cvx::toNumber (child.getProperty (valueKey)) : defaultValue;
}

void TopBar::writeParameter (juce::ValueTree& parameters, const juce::Identifier& parameterId, float value)
{
    // An invalid tree, such as a preset without a parameters child, is left alone.
    if (! parameters.isValid())
        return;

    auto child = parameters.getChildWithProperty (idKey, parameterId.toString());
    if (! child.isValid())
    {
        // A parameter the preset lacks is added as a new PARAM child, so the migrated value is
        // kept.
        child = juce::ValueTree { paramType };
        child.setProperty (idKey, parameterId.toString(), nullptr);
        parameters.appendChild (child, nullptr);
    }

    child.setProperty (valueKey, (double) value, nullptr);
}

void TopBar::migrateLegacyPreset (juce::ValueTree& preset)
{
    const auto mixId = juce::Identifier (Layout::MIX_PERCENT.id);
    // This is tested on the tree as loaded, before any wrapping, so a bare legacy tree counts as
    // legacy when it has no mix entry.
    const bool legacy = ! preset.getChildWithName (cvx::State::parametersID)
                              .getChildWithProperty (idKey, mixId.toString()).isValid();

    if (preset.hasType (legacyTreeType))
    {
        // The current state's preset supplies the outer shape; its parameters child then takes the
        // legacy tree's properties and children.
        auto wrapped = state.toPreset();
        wrapped.getChildWithName (cvx::State::parametersID).copyPropertiesAndChildrenFrom (preset, nullptr);
        preset = wrapped;
    }

    if (! legacy)
        return;

    auto parameters = preset.getChildWithName (cvx::State::parametersID);

    // The defaults match an old preset that never stored the values: output unchanged, dry at -80
    // dB, wet at 0 dB.
    const auto out = readParameter (parameters, Layout::OUT_GAIN.id, 0.0f);
    const auto dry = cvx::dsp::decibelsToGain (readParameter (parameters, Layout::DRY_GAIN.id, -80.0f));
    const auto wet = cvx::dsp::decibelsToGain (readParameter (parameters, Layout::WET_GAIN.id, 0.0f));
    const auto sum = dry + wet;

    // Both paths silent: the ratio has no value. All wet keeps the processed sound, and the
    // output stays where it was rather than dropping by 100 dB.
    if (! (sum > 0.0f))
    {
        writeParameter (parameters, mixId, 100.0f);
        return;
    }

    // Example: dry and wet both at 0 dB give gains 1 and 1 and a sum of 2, so mix becomes 50% and
    // output rises by about 6 dB, keeping the summed level.
    const auto level = cvx::dsp::gainToDecibels (sum);
    writeParameter (parameters, mixId, wet / sum * 100.0f);
    writeParameter (parameters, Layout::OUT_GAIN.id, out + level);
}

//==============================================================================
void TopBar::addSettingsToPopupMenu (juce::PopupMenu& menu)
{
    auto switches = state.properties;
    auto attributes = state.attributes;
    const juce::Component::SafePointer<TopBar> safe (this);

    const auto over = (int) attributes.getProperty (Attributes::oversampler, 0);
    menu.addItem ("Oversampling", false, false, nullptr);
    const char* const factors[] { "None", "2x", "4x", "8x" };
    for (int stages = 0; stages < 4; ++stages)
    {
        // The lambda holds its own reference to the attributes tree and a SafePointer, because the
        // menu can call it after this bar is gone.
        menu.addItem (factors[stages], true, over == stages, [safe, attributes, stages]() mutable
        {
            attributes.setProperty (Attributes::oversampler, stages, nullptr);
            // The rebuild reads the new choice; one already on its way reads it as well.
            if (safe != nullptr)
                safe->processor.requestReprepare();
        });
    }

    // Readers of a missing switch agree with the engine: mix and output, limiter on, sidechain off.
    const auto addSwitch = [&] (const juce::String& title, const juce::Identifier& key, bool fallback,
                                const juce::String& onText, const juce::String& offText)
    {
        const bool value = (bool) switches.getProperty (key, fallback);
        menu.addSeparator();
        menu.addItem (title, false, false, nullptr);
        menu.addItem (onText, true, value, [switches, key]() mutable { switches.setProperty (key, true, nullptr); });
        menu.addItem (offText, true, ! value, [switches, key]() mutable { switches.setProperty (key, false, nullptr); });
    };

    addSwitch ("Mixer", Properties::dryWet, false, "Dry / Wet", "Mix / Output");
    addSwitch ("Limiter", Properties::limiter, true, "On", "Off");
    addSwitch ("Sidechain", Properties::sidechain, false, "On", "Off");

    menu.addCustomItem (32, std::make_unique<cvx::ui::ColourPicker> (attributes, cvx::State::Attributes::colour, 28),
                        nullptr, {});
}
