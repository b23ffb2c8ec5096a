#include "EngineTestSupport.h"

using namespace vyx::test;

// A NaN or an infinity that an upstream plug-in lets through must not break the track: the
// plug-in hears it as silence, and what comes out is what the same input with a zero in that
// place gives, to the sample. Samples of enormous but finite size must not overflow anywhere
// inside: the output stays finite and returns to the undisturbed render once the detectors
// have released.
namespace
{
    enum class BadPlace { main, key, both };

    /** A set-up of the engine the bad sample is played through. */
    struct EngineMode
    {
        const char* name;
        int stages;     // oversampling: 0 none, 1 2x, 2 4x, 3 8x
        int bands;
        bool sidechain;
        bool limiter;
        bool dryWet;    // dry/wet mode with the dry path at -6 dB, else mix and output
        float mix;      // percent, in mix and output mode
        bool hot = false;  // every gain at its top, both directions at full strength, instant times
    };

    const EngineMode badSampleModes[] = {
        { "factory", 0, 3, false, true, false, 100.0f },
        { "eightBands", 0, 8, true, true, false, 100.0f },
        { "oneBand2x", 1, 1, false, false, false, 50.0f },
        { "threeBands2xKeyed", 1, 3, true, true, false, 100.0f },
        { "eightBands4x", 2, 8, false, true, false, 100.0f },
        { "twoBands4xDryWet", 2, 2, true, false, true, 100.0f },
        { "fiveBands8xMixed", 3, 5, true, true, false, 50.0f },
        { "eightBands8xDryWet", 3, 8, false, false, true, 100.0f },
        { "sixBandsKeyedMixed", 0, 6, true, false, false, 70.0f },
        { "fourBands2xDryWet", 1, 4, true, true, true, 100.0f },
        { "sevenBands4xMixed", 2, 7, false, true, false, 30.0f },
        { "hotEightBands8xDryWet", 3, 8, false, false, true, 100.0f, true },
        { "hotEightBandsKeyedMixed", 1, 8, true, false, false, 50.0f, true },
    };

    struct BadSampleCase
    {
        std::string name;
        float value;
        BadPlace place;
        EngineMode mode;
    };

    void PrintTo (const BadSampleCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    constexpr double badSampleRate = 48000.0;
    constexpr int badSampleBlock = 512;

    void setUpMode (EngineFixture& f, const EngineMode& mode)
    {
        f.set ("NUM", (float) mode.bands);
        f.set ("MIX", mode.mix);
        f.set ("DRY", mode.hot ? 12.0f : -6.0f);
        f.set ("WET", mode.hot ? 12.0f : -3.0f);

        if (mode.hot)
        {
            f.set ("IN", 12.0f);
            f.set ("OUT", 12.0f);
            f.set ("ATD0", 0.0f);
            f.set ("RED0", 0.0f);
            f.setForAllBands ("THU", 0.0f);
            f.setForAllBands ("RAU", 16.0f);
            f.setForAllBands ("THD", -60.0f);
            f.setForAllBands ("RAD", 16.0f);
        }

        f.vyx.state.properties.setProperty (Properties::limiter, mode.limiter, nullptr);
        f.vyx.state.properties.setProperty (Properties::dryWet, mode.dryWet, nullptr);
        f.setOversampling (mode.stages);
        f.enableSidechain (mode.sidechain);
        f.prepare (badSampleRate, badSampleBlock);
    }

    /** The main output of a fresh instance in the mode for the given main input and key; a
        release in ms replaces the mode's own when given. */
    juce::AudioBuffer<float> renderInMode (const EngineMode& mode, const juce::AudioBuffer<float>& main,
                                           const juce::AudioBuffer<float>& key, float release = -1.0f)
    {
        EngineFixture f;
        if (release >= 0.0f)
            f.set ("RED0", release);
        setUpMode (f, mode);
        return f.render (main, mode.sidechain ? &key : nullptr);
    }

    /** Both channels of main, the key's or both get value at index. */
    void putSample (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& key, BadPlace place, int index, float value)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (place != BadPlace::key)
                main.setSample (ch, index, value);
            if (place != BadPlace::main)
                key.setSample (ch, index, value);
        }
    }

    /** The first sample (channel, index) where the two differ in their bits, or none. */
    std::optional<std::pair<int, int>> firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
            for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                    return std::make_pair (ch, i);
        return std::nullopt;
    }

    std::string placeName (BadPlace place)
    {
        return place == BadPlace::main ? "Main" : place == BadPlace::key ? "Key" : "Both";
    }

    /** Every mode with every value; the key and both places only where the mode has a key. */
    std::vector<BadSampleCase> makeBadSampleCases (const std::vector<std::pair<std::string, float>>& values)
    {
        std::vector<BadSampleCase> cases;
        for (const auto& mode : badSampleModes)
            for (const auto& [valueName, value] : values)
                for (auto place : { BadPlace::main, BadPlace::key, BadPlace::both })
                    if (mode.sidechain || place == BadPlace::main)
                        cases.push_back ({ valueName + "In" + placeName (place) + "_" + mode.name, value, place, mode });
        return cases;
    }

    /** Noise at 0 dBFS peak; with a key, the main at -12 dBFS and the key at 0 dBFS, so that the
        key drives the compression. */
    std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> makeBadSampleInputs (const EngineMode& mode, int length)
    {
        return { makeNoise (length, mode.sidechain ? 0.25f : 1.0f, 3), makeNoise (length, 1.0f, 5) };
    }

    class EngineNonFiniteInput : public ::testing::TestWithParam<BadSampleCase> {};
    class EngineHugeInput : public ::testing::TestWithParam<BadSampleCase> {};

    std::string badSampleCaseName (const ::testing::TestParamInfo<BadSampleCase>& info)
    {
        return info.param.name;
    }
} // namespace

// The whole output of an input holding one NaN or infinity equals the output of the same input
// with a zero there, sample for sample: nothing of the bad value reaches the output or stays
// in a filter, envelope, delay or limiter to spoil the blocks after it.
TEST_P (EngineNonFiniteInput, ActsAsSilenceInItsPlace)
{
    const auto& c = GetParam();
    const int length = (int) (0.4 * badSampleRate);
    const int badIndex = 4800 + 77;  // inside a block, well after the start

    auto [main, key] = makeBadSampleInputs (c.mode, length);
    auto twinMain = main, twinKey = key;
    putSample (main, key, c.place, badIndex, c.value);
    putSample (twinMain, twinKey, c.place, badIndex, 0.0f);

    const auto output = renderInMode (c.mode, main, key);
    const auto twin = renderInMode (c.mode, twinMain, twinKey);

    ASSERT_TRUE (allFinite (output));
    // The twin carries the signal after the bad sample: the comparison below means something.
    EXPECT_GT (peak (twin, badIndex + 2 * badSampleBlock), 0.05f);

    const auto difference = firstDifference (output, twin);
    EXPECT_FALSE (difference.has_value()) << "first differs at channel " << difference->first << ", sample "
                                          << difference->second << " (bad sample at " << badIndex << "): "
                                          << output.getSample (difference->first, difference->second) << " against "
                                          << twin.getSample (difference->first, difference->second);
}

INSTANTIATE_TEST_SUITE_P (EngineNonFiniteInput, EngineNonFiniteInput,
    ::testing::ValuesIn (makeBadSampleCases ({ { "NaN", std::numeric_limits<float>::quiet_NaN() },
                                               { "PlusInf", std::numeric_limits<float>::infinity() },
                                               { "MinusInf", -std::numeric_limits<float>::infinity() } })),
    badSampleCaseName);

// The largest finite floats: no stage may overflow into an infinity or a NaN (a gain, the
// oversampler, the sum of the bands). The output stays finite throughout and, once the
// detectors have released, is the undisturbed render again.
TEST_P (EngineHugeInput, StaysFiniteAndRecovers)
{
    const auto& c = GetParam();
    const int length = (int) (1.2 * badSampleRate);
    const int badIndex = 4800 + 77;

    auto [main, key] = makeBadSampleInputs (c.mode, length);
    const auto undisturbedMain = main, undisturbedKey = key;
    putSample (main, key, c.place, badIndex, c.value);

    // A 10 ms release, so that the envelopes come down from the spike within the render: from
    // the largest level the engine lets in (10^18) to the signal's they need about 41 time
    // constants (0.41 s; 2 s at the factory's 50 ms). The hot modes release at once.
    const float release = c.mode.hot ? -1.0f : 10.0f;
    const auto output = renderInMode (c.mode, main, key, release);
    const auto undisturbed = renderInMode (c.mode, undisturbedMain, undisturbedKey, release);

    ASSERT_TRUE (allFinite (output));

    // After twice that every trace of the spike lies far below the float resolution of the
    // signal.
    const int settled = badIndex + (int) (0.8 * badSampleRate);
    float worst = 0.0f;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = settled; i < length; ++i)
            worst = std::max (worst, std::abs (output.getSample (ch, i) - undisturbed.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-6f * std::max (1.0f, peak (undisturbed, settled)));
    EXPECT_GT (peak (undisturbed, settled), 0.05f);
}

INSTANTIATE_TEST_SUITE_P (EngineHugeInput, EngineHugeInput,
    ::testing::ValuesIn (makeBadSampleCases ({ { "Max", std::numeric_limits<float>::max() },
                                               { "Lowest", std::numeric_limits<float>::lowest() } })),
    badSampleCaseName);

// The host's bypass plays the input delayed by the latency, crossfaded with the engine's
// output: a bad sample that arrives while bypassed, or that sits in the bypass delay when the
// host switches to bypass, comes out as the zero in its place would.
TEST (EngineNonFiniteInputBypass, BypassedOutputHearsSilenceInItsPlace)
{
    constexpr int numBlocks = 24;
    constexpr int badIndex = 9 * badSampleBlock + 269;  // within the latency before block 10

    for (const int bypassFrom : { 0, 10 })
    {
        SCOPED_TRACE ("bypassed from block " + std::to_string (bypassFrom));

        const auto renderBypassed = [&] (float badValue)
        {
            EngineFixture f;
            f.prepare (badSampleRate, badSampleBlock);
            auto input = makeNoise (numBlocks * badSampleBlock, 1.0f, 3);
            input.setSample (0, badIndex, badValue);
            input.setSample (1, badIndex, badValue);

            juce::AudioBuffer<float> block (2, badSampleBlock);
            juce::MidiBuffer midi;
            for (int b = 0; b < numBlocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, input, ch, b * badSampleBlock, badSampleBlock);
                if (b >= bypassFrom)
                    f.vyx.processBlockBypassed (block, midi);
                else
                    f.vyx.processBlock (block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    input.copyFrom (ch, b * badSampleBlock, block, ch, 0, badSampleBlock);
            }
            return input;
        };

        const auto output = renderBypassed (std::numeric_limits<float>::quiet_NaN());
        const auto twin = renderBypassed (0.0f);

        ASSERT_TRUE (allFinite (output));
        EXPECT_GT (peak (twin, badIndex), 0.5f);
        const auto difference = firstDifference (output, twin);
        EXPECT_FALSE (difference.has_value()) << "first differs at channel " << difference->first << ", sample "
                                              << difference->second;
    }
}
