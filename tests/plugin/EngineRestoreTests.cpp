// A host state restored into a running processor: a new oversampling factor is applied through
// the fade cycle and its latency reported; the same factor changes nothing.

#include "EngineTestSupport.h"

using namespace vyx::test;

// Named apart: the suite's files are compiled in batches, and their file constants must not meet.
namespace restoreTests
{
    using FadeState = cvx::AudioProcessor::FadeState;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Every latency the processor announces to its host (the VST3 wrapper turns each into
        kLatencyChanged). */
    struct LatencyAnnouncements : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                latencies.push_back (processor->getLatencySamples());
        }

        std::vector<int> latencies;
    };

    /** No compression and one band: the output is the input, late by the latency. */
    void makeTransparent (EngineFixture& f)
    {
        f.neutralCompression();
        f.set ("NUM", 1.0f);
    }

    /** A host state block of a processor like f's, with the given oversampling choice. */
    juce::MemoryBlock stateWithOversampling (int stages)
    {
        EngineFixture source;
        makeTransparent (source);
        source.setOversampling (stages);
        juce::MemoryBlock block;
        source.vyx.getStateInformation (block);
        return block;
    }

    /** The latency of a processor prepared afresh with the given choice. */
    int freshLatency (int stages)
    {
        EngineFixture f;
        makeTransparent (f);
        f.setOversampling (stages);
        f.prepare (sampleRate, blockSize);
        return f.vyx.getLatencySamples();
    }

    juce::AudioBuffer<float> silence (int length)
    {
        juce::AudioBuffer<float> b (2, length);
        b.clear();
        return b;
    }

    /** Blocks of silence, with the message loop running between them as a host's would, until
        the fade cycle is over. False when it does not end. */
    bool runFadeCycle (EngineFixture& f)
    {
        const auto block = silence (blockSize);
        for (int k = 0; k < 2000; ++k)
        {
            if (f.vyx.getFadeState() == FadeState::normal)
                return true;
            f.render (block);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return false;
    }

    /** Where an impulse comes out, counted from where it went in. */
    int measuredDelay (EngineFixture& f)
    {
        constexpr int impulseAt = 1000;
        auto in = silence (16384);
        in.setSample (0, impulseAt, 0.5f);
        in.setSample (1, impulseAt, 0.5f);
        const auto out = f.render (in);

        int best = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, best)))
                best = i;
        return best - impulseAt;
    }

TEST (EngineRestore, RestoredFactorIsAppliedWhileProcessingAndItsLatencyAnnounced)
{
    // Each factor restored into an instance running at another one.
    for (int stages = 0; stages < 4; ++stages)
    {
        const int running = stages == 0 ? 3 : 0;
        SCOPED_TRACE ("running OVER " + juce::String (running) + ", restored OVER " + juce::String (stages));
        const int expectedLatency = freshLatency (stages);
        ASSERT_NE (expectedLatency, freshLatency (running));

        EngineFixture f;
        makeTransparent (f);
        f.setOversampling (running);
        f.prepare (sampleRate, blockSize);
        f.render (silence (8 * blockSize));

        LatencyAnnouncements announcements;
        f.vyx.addListener (&announcements);

        const auto state = stateWithOversampling (stages);
        f.vyx.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (f.vyx.getFadeState(), FadeState::fadingOut);

        ASSERT_TRUE (runFadeCycle (f));
        f.vyx.removeListener (&announcements);

        EXPECT_EQ (f.vyx.getOversamplingFactor(), 1 << stages);
        EXPECT_EQ (f.vyx.getLatencySamples(), expectedLatency);
        EXPECT_EQ (announcements.latencies, std::vector<int> { expectedLatency });
        EXPECT_EQ (measuredDelay (f), expectedLatency);
    }
}

TEST (EngineRestore, SameFactorRestoredRunsNoCycleAndLeavesTheSoundAlone)
{
    const auto in = makeNoise (24000, 0.5f, 11);
    for (int stages = 0; stages < 4; ++stages)
    {
        SCOPED_TRACE ("OVER " + juce::String (stages));
        const auto state = stateWithOversampling (stages);

        const auto renderWith = [&] (bool restoreHalfway)
        {
            EngineFixture f;
            makeTransparent (f);
            f.setOversampling (stages);
            f.prepare (sampleRate, blockSize);

            LatencyAnnouncements announcements;
            f.vyx.addListener (&announcements);

            juce::AudioBuffer<float> first (2, 12288), second (2, in.getNumSamples() - 12288);
            for (int ch = 0; ch < 2; ++ch)
            {
                first.copyFrom (ch, 0, in, ch, 0, first.getNumSamples());
                second.copyFrom (ch, 0, in, ch, first.getNumSamples(), second.getNumSamples());
            }

            auto out = f.render (first);
            if (restoreHalfway)
            {
                f.vyx.setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_EQ (f.vyx.getFadeState(), FadeState::normal);
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            const auto rest = f.render (second);
            EXPECT_EQ (f.vyx.getFadeState(), FadeState::normal);
            f.vyx.removeListener (&announcements);
            EXPECT_TRUE (announcements.latencies.empty());

            out.setSize (2, in.getNumSamples(), true);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, first.getNumSamples(), rest, ch, 0, rest.getNumSamples());
            return out;
        };

        EXPECT_TRUE (bitIdentical (renderWith (true), renderWith (false)));
    }
}

TEST (EngineRestore, TheRestoreReportsTheLatencyAndTheRebuildAfterItReportsNothing)
{
    // A host reads the latency on its own thread, and the rebuild runs on the message thread:
    // the latency a restore brings is in place when the restore returns, also when a rebuild
    // from an earlier restore is still to come, and the rebuild finds nothing left to report.
    struct Case
    {
        const char* name;
        int running;
        std::vector<int> restored;  // in turn, with no message loop run in between
        int blocksBetween;          // of silence, rendered after each restore but the last
    };
    const Case cases[] {
        { "another factor", 0, { 2 }, 0 },
        { "another, then the running one while fading out", 0, { 2, 0 }, 0 },
        { "another, then the running one once silent", 3, { 1, 3 }, 16 },
        { "two others while fading out", 3, { 1, 2 }, 2 },
    };

    int latencyOf[4] {};
    for (int stages = 0; stages < 4; ++stages)
        latencyOf[stages] = freshLatency (stages);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f;
        makeTransparent (f);
        f.setOversampling (c.running);
        f.prepare (sampleRate, blockSize);
        f.render (silence (8 * blockSize));

        LatencyAnnouncements announcements;
        f.vyx.addListener (&announcements);

        std::vector<int> expected;
        for (size_t k = 0; k < c.restored.size(); ++k)
        {
            const int stages = c.restored[k];
            ASSERT_NE (latencyOf[stages], (k == 0 ? latencyOf[c.running] : latencyOf[c.restored[k - 1]]));

            const auto state = stateWithOversampling (stages);
            f.vyx.setStateInformation (state.getData(), (int) state.getSize());
            expected.push_back (latencyOf[stages]);
            EXPECT_EQ (f.vyx.getLatencySamples(), latencyOf[stages]) << "after restoring OVER " << stages;
            EXPECT_EQ (announcements.latencies, expected);

            if (k + 1 < c.restored.size())
            {
                f.render (silence (c.blocksBetween * blockSize));
                const auto fade = f.vyx.getFadeState();
                ASSERT_TRUE (fade == FadeState::fadingOut || fade == FadeState::silent) << "the rebuild is still to come";
            }
        }

        ASSERT_TRUE (runFadeCycle (f));
        f.vyx.removeListener (&announcements);

        EXPECT_EQ (announcements.latencies, expected);
        EXPECT_EQ (f.vyx.getOversamplingFactor(), 1 << c.restored.back());
        EXPECT_EQ (measuredDelay (f), latencyOf[c.restored.back()]);
    }
}

TEST (EngineRestore, FactorRestoredWhileTheHostIsNotProcessingComesWithTheNextPreparation)
{
    struct Case
    {
        const char* name;
        bool preparedBefore;  // prepared and then released by the host before the restore
    };
    const Case cases[] { { "before the first preparation", false }, { "after the host released it", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineFixture f;
        makeTransparent (f);
        if (c.preparedBefore)
        {
            f.prepare (sampleRate, blockSize);
            f.render (silence (4 * blockSize));
            f.vyx.releaseResources();
        }

        const auto state = stateWithOversampling (2);
        f.vyx.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (f.vyx.getFadeState(), FadeState::normal);

        // The preparation takes the factor; playback then starts without a fade.
        f.prepare (sampleRate, blockSize);
        EXPECT_EQ (f.vyx.getOversamplingFactor(), 4);
        EXPECT_EQ (f.vyx.getLatencySamples(), freshLatency (2));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (measuredDelay (f), freshLatency (2));
        EXPECT_EQ (f.vyx.getFadeState(), FadeState::normal);
    }
}

} // namespace restoreTests
