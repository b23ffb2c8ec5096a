#include "DspTestSupport.h"

// The guard the processor frame runs over every input channel: NaNs and infinities become 0,
// finite samples beyond the limit become the limit with their sign, and every other sample
// keeps its exact bits.
namespace
{
    struct GuardCase
    {
        const char* name;
        float input;
        float expected;  // what the guard leaves, for the limit below
    };

    constexpr float guardLimit = cvx::dsp::largestSample;

    const GuardCase guardCases[] = {
        { "quiet NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "negative NaN", -std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { "signalling NaN", std::numeric_limits<float>::signaling_NaN(), 0.0f },
        { "plus infinity", std::numeric_limits<float>::infinity(), 0.0f },
        { "minus infinity", -std::numeric_limits<float>::infinity(), 0.0f },
        { "largest float", std::numeric_limits<float>::max(), guardLimit },
        { "lowest float", std::numeric_limits<float>::lowest(), -guardLimit },
        { "just beyond the limit", std::nextafter (guardLimit, 2.0f * guardLimit), guardLimit },
        { "just beyond minus the limit", -std::nextafter (guardLimit, 2.0f * guardLimit), -guardLimit },
        { "the limit", guardLimit, guardLimit },
        { "minus the limit", -guardLimit, -guardLimit },
        { "minus zero", -0.0f, -0.0f },
        { "denormal", 1.0e-40f, 1.0e-40f },
        { "full scale", -1.0f, -1.0f },
    };

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    bool changesSample (const GuardCase& c)
    {
        return ! sameBits (c.input, c.expected);
    }
} // namespace

// Each value at every position of blocks from 1 to 19 samples long (the register loop's
// stretch of eight and the one-sample remainder both), among noise that must keep its bits.
TEST (FiniteSamples, EachValueAtEveryPosition)
{
    for (const auto& c : guardCases)
    {
        for (int length = 1; length < 20; ++length)
        {
            for (int position = 0; position < length; ++position)
            {
                const auto noise = vyx::test::makeNoise (1, length, length * 31 + position);
                std::vector<float> samples (noise.getReadPointer (0), noise.getReadPointer (0) + length);
                samples[(size_t) position] = c.input;

                EXPECT_EQ (cvx::dsp::hasSampleBeyond (samples.data(), length, guardLimit), changesSample (c))
                    << c.name << ", length " << length << ", position " << position;
                EXPECT_EQ (cvx::dsp::makeSamplesFinite (samples.data(), length, guardLimit), changesSample (c))
                    << c.name << ", length " << length << ", position " << position;

                for (int i = 0; i < length; ++i)
                {
                    const float expected = i == position ? c.expected : noise.getSample (0, i);
                    ASSERT_TRUE (sameBits (samples[(size_t) i], expected))
                        << c.name << ", length " << length << ", position " << position << ": sample " << i
                        << " is " << samples[(size_t) i] << ", not " << expected;
                }
            }
        }
    }
}

// Every kind at once in a long block, one after another, with ordinary samples between: each
// is mended in its place and nothing else moves; a clean block is reported as such.
TEST (FiniteSamples, ManyValuesInOneBlock)
{
    constexpr int length = 1000;
    auto noise = vyx::test::makeNoise (1, length, 17);
    std::vector<float> samples (noise.getReadPointer (0), noise.getReadPointer (0) + length);
    std::vector<float> expected = samples;

    EXPECT_FALSE (cvx::dsp::hasSampleBeyond (samples.data(), length, guardLimit));
    EXPECT_FALSE (cvx::dsp::makeSamplesFinite (samples.data(), length, guardLimit));
    EXPECT_EQ (std::memcmp (samples.data(), expected.data(), sizeof (float) * length), 0);

    int position = 5;
    for (const auto& c : guardCases)
    {
        samples[(size_t) position] = c.input;
        expected[(size_t) position] = c.expected;
        position += 37;
    }

    EXPECT_TRUE (cvx::dsp::makeSamplesFinite (samples.data(), length, guardLimit));
    for (int i = 0; i < length; ++i)
        ASSERT_TRUE (sameBits (samples[(size_t) i], expected[(size_t) i])) << "sample " << i;
}

// The limit is the caller's: with a limit of 0.5, ordinary levels beyond it are brought to it.
TEST (FiniteSamples, LimitsToTheGivenLevel)
{
    std::vector<float> samples { 0.75f, -0.75f, 0.5f, -0.5f, 0.25f, std::numeric_limits<float>::infinity(), 2.0f, -0.0f, 0.1f };
    const std::vector<float> expected { 0.5f, -0.5f, 0.5f, -0.5f, 0.25f, 0.0f, 0.5f, -0.0f, 0.1f };

    EXPECT_TRUE (cvx::dsp::makeSamplesFinite (samples.data(), (int) samples.size(), 0.5f));
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_TRUE (sameBits (samples[i], expected[i])) << "sample " << i << " is " << samples[i];

    // Within the limit nothing is reported, however many samples.
    std::vector<float> quiet (37, 0.5f);
    EXPECT_FALSE (cvx::dsp::makeSamplesFinite (quiet.data(), (int) quiet.size(), 0.5f));
}
