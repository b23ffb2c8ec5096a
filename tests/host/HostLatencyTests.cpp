// The latency a VST3 host reads from the built bundle after preparing it.

#include "HostTestSupport.h"
#include "ExpectedParameters.h"
#include "StateFile.h"

namespace
{

class HostLatency : public vyx::test::SharedInstanceTest<HostLatency>
{
protected:
    /** Sets "OVER" through a state restore, as a host's preset browser, A/B compare, undo or
        project reload does. */
    static void restoreOversampling (int stages)
    {
        ASSERT_TRUE (vyx::host::editPluginState (*instance, [stages] (juce::XmlElement& state)
        {
            auto* attributes = state.getChildByName ("Attributes");
            if (attributes == nullptr)
                attributes = state.createNewChildElement ("Attributes");
            attributes->setAttribute ("OVER", stages);
        }));
    }

    /** One band and ratios of 1: the output is the input, late by the latency. Undone by
        TearDown. */
    void makeTransparent()
    {
        namespace expected = vyx::test::expected;
        const std::pair<const char*, double> settings[] {
            { "NUM", expected::bandCount.normalise (1.0) },
            { "RAD0", expected::ratio.normalise (1.0) },
            { "RAU0", expected::ratio.normalise (1.0) },
        };
        for (const auto& [id, value] : settings)
        {
            auto* parameter = vyx::test::findParameter (*instance, id);
            ASSERT_NE (parameter, nullptr) << id;
            changed.push_back ({ parameter, parameter->getValue() });
            parameter->setValue ((float) value);
        }
    }

    void TearDown() override
    {
        if (instance != nullptr)
        {
            instance->releaseResources();
            restoreOversampling (0);
            for (const auto& [parameter, value] : changed)
                parameter->setValue (value);
        }
        SharedInstanceTest::TearDown();
    }

    /** Blocks of silence, with the host's message loop running between them, for at least the
        given time of audio. */
    static void renderSilence (double sampleRate, int blockSize, double seconds)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int k = 0; k < (int) std::ceil (seconds * sampleRate / blockSize); ++k)
        {
            audio.clear();
            vyx::host::render (*instance, audio, blockSize);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    /** Where an impulse comes out, counted from where it went in. */
    static int measureDelay (int blockSize)
    {
        constexpr int impulseAt = 1000;
        juce::AudioBuffer<float> audio (2, 16384);
        audio.clear();
        audio.setSample (0, impulseAt, 0.5f);
        audio.setSample (1, impulseAt, 0.5f);
        vyx::host::render (*instance, audio, blockSize);

        int best = 0;
        for (int i = 1; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (0, i)) > std::abs (audio.getSample (0, best)))
                best = i;
        return best - impulseAt;
    }

    std::vector<std::pair<juce::AudioProcessorParameter*, float>> changed;
};

TEST_F (HostLatency, HostSeesWhatThePluginReports)
{
    // Without oversampling the latency is the 8 ms lookahead alone, truncated to whole samples
    // at the host rate, whatever the block size.
    struct Case { double sampleRate; int blockSize; int lookahead; };
    const Case cases[] {
        { 44100.0, 512, 352 },
        { 44100.0, 333, 352 },
        { 48000.0, 512, 384 },
        { 48000.0, 64, 384 },
        { 96000.0, 1024, 768 },
        { 22050.0, 128, 176 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.blockSize) + " samples");

        for (int round = 0; round < 2; ++round)
        {
            // The second preparation with the same settings must leave the latency as it was.
            vyx::test::prepare (*instance, c.sampleRate, c.blockSize);
            const int reported = vyx::host::getProcessorLatency (*instance);
            EXPECT_EQ (reported, c.lookahead);
            EXPECT_EQ (instance->getLatencySamples(), reported);
        }
    }
}

TEST_F (HostLatency, ProcessingKeepsTheLatency)
{
    vyx::test::prepare (*instance, 48000.0, 512);
    const int prepared = instance->getLatencySamples();

    auto audio = vyx::test::makeTestSignal (48000.0, 1.0);
    vyx::host::render (*instance, audio, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (vyx::host::getProcessorLatency (*instance), prepared);
    EXPECT_EQ (instance->getLatencySamples(), prepared);
}

TEST_F (HostLatency, FactorRestoredWhileProcessingIsAppliedAndAnnounced)
{
    makeTransparent();
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // The latency of each factor as a preparation after the restore gives it.
    int prepared[4] {};
    for (int stages = 0; stages < 4; ++stages)
    {
        restoreOversampling (stages);
        vyx::test::prepare (*instance, sampleRate, blockSize);
        prepared[stages] = instance->getLatencySamples();
        instance->releaseResources();
    }

    for (int stages = 0; stages < 4; ++stages)
    {
        const int running = stages == 0 ? 3 : 0;
        SCOPED_TRACE ("running OVER " + juce::String (running) + ", restored OVER " + juce::String (stages));
        ASSERT_NE (prepared[stages], prepared[running]);

        restoreOversampling (running);
        vyx::test::prepare (*instance, sampleRate, blockSize);
        ASSERT_EQ (instance->getLatencySamples(), prepared[running]);
        renderSilence (sampleRate, blockSize, 0.1);

        // The host keeps processing; it hears of the new latency (kLatencyChanged), which is
        // the only way the latency it shows changes without a new preparation.
        restoreOversampling (stages);
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (instance->getLatencySamples() != prepared[stages] && juce::Time::getMillisecondCounter() < end)
            renderSilence (sampleRate, blockSize, 0.01);

        EXPECT_EQ (instance->getLatencySamples(), prepared[stages]);
        EXPECT_EQ (vyx::host::getProcessorLatency (*instance), prepared[stages]);

        // After the fade-in, sound arrives exactly that late.
        renderSilence (sampleRate, blockSize, 0.2);
        EXPECT_EQ (measureDelay (blockSize), prepared[stages]);
        instance->releaseResources();
    }
}

TEST_F (HostLatency, SameFactorRestoredWhileProcessingChangesNothing)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    const auto input = vyx::test::makeTestSignal (sampleRate, 0.5);
    const int half = input.getNumSamples() / 2;

    for (const int stages : { 0, 2 })
    {
        SCOPED_TRACE ("OVER " + juce::String (stages));
        restoreOversampling (stages);

        const auto renderWith = [&] (bool restoreHalfway)
        {
            vyx::test::prepare (*instance, sampleRate, blockSize);
            const int latency = instance->getLatencySamples();

            juce::AudioBuffer<float> first (2, half), second (2, input.getNumSamples() - half);
            for (int ch = 0; ch < 2; ++ch)
            {
                first.copyFrom (ch, 0, input, ch, 0, half);
                second.copyFrom (ch, 0, input, ch, half, second.getNumSamples());
            }
            vyx::host::render (*instance, first, blockSize);
            if (restoreHalfway)
                restoreOversampling (stages);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            vyx::host::render (*instance, second, blockSize);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            EXPECT_EQ (instance->getLatencySamples(), latency);
            instance->releaseResources();

            juce::AudioBuffer<float> output (2, input.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
            {
                output.copyFrom (ch, 0, first, ch, 0, half);
                output.copyFrom (ch, half, second, ch, 0, second.getNumSamples());
            }
            return output;
        };

        const auto restored = renderWith (true);
        const auto plain = renderWith (false);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < input.getNumSamples(); ++n)
                ASSERT_EQ (restored.getSample (ch, n), plain.getSample (ch, n)) << "channel " << ch << ", sample " << n;
    }
}

} // namespace
