// The buses a VST3 host finds on the built bundle and the layouts it can apply to them.

#include "HostTestSupport.h"
#include "ExpectedParameters.h"

namespace
{

using Set = juce::AudioChannelSet;

// Each test below ends by putting the default layout back on instance, and the keyed test also
// restores its parameter values.
class HostBuses : public vyx::test::SharedInstanceTest<HostBuses>
{
protected:
    void SetUp() override
    {
        SharedInstanceTest::SetUp();
        // Returns before touching instance when the base set-up failed fatally.
        if (HasFatalFailure())
            return;
        // A host changes layouts only while the plug-in is inactive.
        instance->releaseResources();
    }

    /** The layout of a fresh instance: stereo main buses, sidechain off. */
    static juce::AudioProcessor::BusesLayout defaultLayout()
    {
        return layoutOf (Set::stereo(), Set::disabled(), Set::stereo());
    }

    // Builds a layout in bus order: main input, sidechain input, then the single output bus.
    static juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& sidechain, const Set& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.inputBuses.add (sidechain);
        layout.outputBuses.add (out);
        return layout;
    }

};

TEST_F (HostBuses, MainStereoBusesAndADisabledSidechain)
{
    // Two input buses, main and sidechain, and one output bus.
    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);

    struct Case { bool isInput; int index; const char* name; bool enabled; };
    const Case cases[] {
        { true, 0, "Input", true },
        { false, 0, "Output", true },
        { true, 1, "Sidechain", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* bus = instance->getBus (c.isInput, c.index);
        ASSERT_NE (bus, nullptr);
        EXPECT_EQ (bus->getName(), c.name);
        EXPECT_EQ (bus->isEnabled(), c.enabled);
        EXPECT_EQ (bus->isEnabledByDefault(), c.enabled);
        // Even the disabled sidechain reports stereo as the layout it would take when enabled.
        EXPECT_EQ (bus->getLastEnabledLayout(), Set::stereo());
    }

    EXPECT_EQ (instance->getBusesLayout(), defaultLayout());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_F (HostBuses, LayoutsAcceptedAndRefused)
{
    struct Case { const char* name; Set in, sidechain, out; bool accepted; };
    const Case cases[] {
        { "stereo, sidechain off",       Set::stereo(), Set::disabled(), Set::stereo(), true },
        { "stereo, mono sidechain",      Set::stereo(), Set::mono(),     Set::stereo(), true },
        { "stereo, stereo sidechain",    Set::stereo(), Set::stereo(),   Set::stereo(), true },
        { "mono, sidechain off",         Set::mono(),   Set::disabled(), Set::mono(),   true },
        { "mono, stereo sidechain",      Set::mono(),   Set::stereo(),   Set::mono(),   true },
        { "mono in, stereo out",         Set::mono(),   Set::disabled(), Set::stereo(), false },
        { "stereo in, mono out",         Set::stereo(), Set::disabled(), Set::mono(),   false },
        { "5.1 in and out",              Set::create5point1(), Set::disabled(), Set::create5point1(), false },
        { "stereo in, 5.1 out",          Set::stereo(), Set::disabled(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layout = layoutOf (c.in, c.sidechain, c.out);

        // A refused layout must fail both the check and the set, leaving the default layout in
        // place.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted);
        EXPECT_EQ (instance->getBusesLayout(), c.accepted ? layout : defaultLayout());

        if (c.accepted)
        {
            // The host then runs the plug-in in that layout: sidechain channels follow the main ones.
            EXPECT_EQ (instance->getTotalNumInputChannels(), c.in.size() + c.sidechain.size());
            EXPECT_EQ (instance->getTotalNumOutputChannels(), c.out.size());

            vyx::test::prepare (*instance, 48000.0, 256);
            auto audio = vyx::test::makeTestSignal (48000.0, 0.5);
            // The test signal is resized to the main input's channel count, keeping its existing
            // samples.
            audio.setSize (c.in.size(), audio.getNumSamples(), true);
            vyx::host::render (*instance, audio, 256);
            EXPECT_TRUE (vyx::test::isFinite (audio));
            instance->releaseResources();
        }

        // Returns to the default before the next case, so every case starts from the same layout.
        ASSERT_TRUE (instance->setBusesLayout (defaultLayout()));
        ASSERT_EQ (instance->getBusesLayout(), defaultLayout());
    }
}

TEST_F (HostBuses, EveryAcceptedKeyLayoutKeysEveryMainChannel)
{
    // One band, threshold -20 dB (0.1), "RAD" 4 (ratio 7 in the engine): a steady key at 0.9
    // comes down to 0.1 + 0.8 / 7, and every main channel follows with the same gain; a silent
    // key leaves the main as it is (no upward compression with a key).
    namespace expected = vyx::test::expected;
    // Plain values are mapped to the 0 to 1 range that the parameter's setValue takes.
    const std::pair<const char*, double> settings[] {
        { "NUM", expected::bandCount.normalise (1.0) },
        { "THD0", expected::threshold.normalise (-20.0) },
        { "RAD0", expected::ratio.normalise (4.0) },
    };
    std::vector<float> previous;
    for (const auto& [id, value] : settings)
    {
        auto* parameter = vyx::test::findParameter (*instance, id);
        ASSERT_NE (parameter, nullptr) << id;
        // The old values are saved in the same order as settings, so they can be put back at the
        // end.
        previous.push_back (parameter->getValue());
        parameter->setValue ((float) value);
    }

    constexpr double sampleRate = 48000.0;
    constexpr int length = 24000;
    constexpr float loudKey = 0.9f;
    // With the loud key, the level comes down to 0.1 + 0.8 / 7 ≈ 0.214, and 0.214 / 0.9 gives a
    // gain of about 0.238. Mains of 0.25 and 0.15 should therefore come out near 0.060 and 0.036.
    const float keyedGain = (0.1f + (loudKey - 0.1f) / 7.0f) / loudKey;
    // A different level for each main channel, so a swapped channel would show. A mono main uses
    // only the first.
    const float mainLevels[] { 0.25f, 0.15f };

    struct Case { const char* name; Set main, key; };
    const Case cases[] {
        { "stereo, stereo key", Set::stereo(), Set::stereo() },
        { "stereo, mono key",   Set::stereo(), Set::mono() },
        { "mono, mono key",     Set::mono(),   Set::mono() },
        { "mono, stereo key",   Set::mono(),   Set::stereo() },
    };

    for (const auto& c : cases)
    {
        // The main input and output take the same set, and the key goes on the sidechain bus.
        ASSERT_TRUE (instance->setBusesLayout (layoutOf (c.main, c.key, c.main))) << c.name;

        for (const float keyLevel : { loudKey, 0.0f })
        {
            SCOPED_TRACE (juce::String (c.name) + ", key at " + juce::String (keyLevel));
            // Prepared before each render and released after it, since layouts are changed only
            // while the plug-in is inactive.
            vyx::test::prepare (*instance, sampleRate, 256);

            // The main channels, then the key's, as the host lays its buffer out.
            const int mainChannels = c.main.size();
            juce::AudioBuffer<float> audio (mainChannels + c.key.size(), length);
            for (int i = 0; i < length; ++i)
            {
                // One 300 Hz sine shared by all channels, so each main's peak equals its level
                // times the applied gain.
                const auto sine = (float) std::sin (juce::MathConstants<double>::twoPi * 300.0 * i / sampleRate);
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    audio.setSample (ch, i, (ch < mainChannels ? mainLevels[ch] : keyLevel) * sine);
            }

            vyx::host::render (*instance, audio, 256);
            instance->releaseResources();

            // A silent key must leave the mains unchanged, while a loud key scales them by
            // keyedGain. The peak is read only from sample 12000 onward, the second half of the
            // signal.
            const float gain = keyLevel > 0.0f ? keyedGain : 1.0f;
            for (int ch = 0; ch < mainChannels; ++ch)
                EXPECT_NEAR (audio.getMagnitude (ch, length / 2, length / 2), mainLevels[ch] * gain, 0.01f)
                    << "channel " << ch;
        }
    }

    // Puts back the default layout and the saved parameter values for the tests that follow.
    ASSERT_TRUE (instance->setBusesLayout (defaultLayout()));
    for (size_t i = 0; i < std::size (settings); ++i)
        vyx::test::findParameter (*instance, settings[i].first)->setValue (previous[i]);
}

} // namespace
