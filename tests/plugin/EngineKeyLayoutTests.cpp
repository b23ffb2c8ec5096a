// The sidechain key of every bus layout the processor accepts drives the downward compression
// of every main channel.

#include "EngineTestSupport.h"

using namespace vyx::test;

// Named apart: the suite's files are compiled in batches, and their file constants must not meet.
namespace keyLayoutTests
{
    using Set = juce::AudioChannelSet;

    constexpr double sampleRate = 48000.0;
    constexpr int length = 24000;
    constexpr int settledFrom = length / 2;

    // One band, threshold -20 dB (0.1), "RAD" 4 (ratio 7 in the engine), 300 Hz sines.
    constexpr float threshold = 0.1f;
    constexpr float engineRatio = 7.0f;
    constexpr float loudKey = 0.9f;
    const float mainLevels[] { 0.25f, 0.15f };  // per main channel, so each channel shows apart

    struct KeyLayout
    {
        const char* name;
        Set main, key;
    };

    const KeyLayout keyLayouts[] {
        { "stereo, stereo key", Set::stereo(), Set::stereo() },
        { "stereo, mono key", Set::stereo(), Set::mono() },
        { "mono, mono key", Set::mono(), Set::mono() },
        { "mono, stereo key", Set::mono(), Set::stereo() },
    };

    juce::AudioBuffer<float> makeMain()
    {
        auto main = makeSine (length, 300.0, sampleRate, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            main.applyGain (ch, 0, length, mainLevels[ch]);
        return main;
    }

    /** The main output for a layout, with the key signal on every key channel. */
    juce::AudioBuffer<float> renderKeyed (const KeyLayout& layout, float keyLevel)
    {
        EngineFixture f;
        f.set ("NUM", 1.0f);
        f.set ("THD0", -20.0f);
        f.set ("RAD0", 4.0f);

        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout.main);
        buses.inputBuses.add (layout.key);
        buses.outputBuses.add (layout.main);
        EXPECT_TRUE (f.vyx.setBusesLayout (buses));
        f.prepare (sampleRate, 512);

        const auto key = makeSine (length, 300.0, sampleRate, keyLevel);
        return f.render (makeMain(), &key);
    }

TEST (EngineKeyLayouts, EveryAcceptedLayoutIsKeyedOnEveryChannel)
{
    // The downward curve on a steady key above the threshold: the key's level comes down to
    // threshold + (key - threshold) / ratio, and the main channel follows with the same gain.
    const float keyedGain = (threshold + (loudKey - threshold) / engineRatio) / loudKey;

    struct Key
    {
        const char* name;
        float level, gain;
    };
    const Key keys[] {
        { "loud key", loudKey, keyedGain },
        // A silent key leaves the main as it is (no upward compression with a key).
        { "silent key", 0.0f, 1.0f },
    };

    for (const auto& layout : keyLayouts)
    {
        for (const auto& key : keys)
        {
            SCOPED_TRACE (juce::String (layout.name) + ", " + key.name);
            const auto out = renderKeyed (layout, key.level);
            ASSERT_EQ (out.getNumChannels(), layout.main.size());
            ASSERT_TRUE (allFinite (out));

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                EXPECT_NEAR (out.getMagnitude (ch, settledFrom, length - settledFrom), mainLevels[ch] * key.gain, 0.01f)
                    << "channel " << ch;
        }
    }
}

TEST (EngineKeyLayouts, MonoKeyOnAStereoInstanceActsAsTheSameStereoKey)
{
    // A stereo key with the mono key's signal on both sides gives exactly the same output.
    for (const float level : { loudKey, 0.3f, 0.0f })
    {
        SCOPED_TRACE (level);
        EXPECT_TRUE (bitIdentical (renderKeyed (keyLayouts[1], level), renderKeyed (keyLayouts[0], level)));
    }
}

} // namespace keyLayoutTests
