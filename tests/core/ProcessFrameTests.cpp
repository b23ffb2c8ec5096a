/*
 * Tests the audio frame of RecordingProcessor. processBlock cuts each host block at sixteenth-note
 * boundaries, taken from the play head or from the last stored tempo and position, and passes main
 * and key channels to the engine by pointer. It also runs a fade-out, silent, re-prepare and
 * fade-in cycle around engine rebuilds. RecordingProcessor records every engine call in calls and
 * numCalls, and EngineLog counts prepares and destruction across threads. The fade cycle needs its
 * order: requestReprepare, blocks until the output is silent, the message loop so the posted
 * re-prepare task runs, then blocks to fade back in. The expectations imply 48000 Hz: 120 bpm
 * gives 24000 samples per beat.
 */
#include "CoreTestSupport.h"

#include <thread>

namespace
{

using vyx::test::EngineLog;
using vyx::test::RecordingProcessor;
using vyx::test::TestPlayHead;
using FadeState = cvx::AudioProcessor::FadeState;

using vyx::test::sampleRate;

// Sets every sample of every channel to one value, so a pass-through or a gain ramp can be read
// back sample by sample.
void fill (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}

/** Posts a marker behind everything already queued and runs the loop until it has run, so
    every message posted before it has been delivered. */
bool drainMessageQueue()
{
    // The flag lives in a shared pointer so the queued lambda still owns valid memory if the loop
    // gives up and this function returns before the message arrives; the result is what the loop
    // wait returns.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return vyx::test::runMessageLoopUntil ([done] { return *done; });
}

class FrameTest : public ::testing::Test
{
protected:
    void prepare (int maximumBlockSize)
    {
        processor.prepareToPlay (sampleRate, maximumBlockSize);
    }

    void run (juce::AudioBuffer<float>& buffer)
    {
        // Clears the record of the previous block, so numCalls and calls describe this block only.
        processor.resetCalls();
        processor.processBlock (buffer, midi);
    }

    /** Takes the fade cycle forward to the target, which lies ahead of the current state:
        a request and blocks of silence until the output is silent, then the message loop until
        the re-prepare task has run. */
    void reachFadeState (FadeState target)
    {
        // Only the normal state starts a new cycle here; from silent the request and the silent
        // blocks are skipped and only the wait for fadingIn remains.
        if (processor.getFadeState() == FadeState::normal && target != FadeState::normal)
        {
            processor.requestReprepare();
            juce::AudioBuffer<float> buffer (2, processor.getProcessSpec().maximumBlockSize);
            // Silent blocks of the prepared maximum size; the 1000-block cap keeps a fade that
            // never ends from hanging the test, and the assertion below then fails instead.
            for (int k = 0; k < 1000 && processor.getFadeState() == FadeState::fadingOut; ++k)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
            }
            ASSERT_EQ (processor.getFadeState(), FadeState::silent);
        }

        if (target == FadeState::fadingIn)
        {
            // The re-prepare task is posted once the output reaches silence and runs on the
            // message thread; until it has run the state stays silent.
            ASSERT_TRUE (vyx::test::runMessageLoopUntil ([this] { return processor.getFadeState() == FadeState::fadingIn; }));
        }

        ASSERT_EQ (processor.getFadeState(), target);
    }

    void TearDown() override
    {
        // playHead is declared after processor, so it is destroyed first; clearing the pointer
        // keeps the processor from holding a play head that no longer exists.
        processor.setPlayHead (nullptr);
        // Delivers any task a test left queued while the processor still exists.
        drainMessageQueue();
    }

    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    RecordingProcessor processor { log };
    TestPlayHead playHead;
    juce::MidiBuffer midi;
};

} // namespace

TEST_F (FrameTest, BlockIsSplitAtTheNextSixteenth)
{
    // Each case sets the play head's tempo and position and lists the expected piece lengths in
    // order, which must add up to length.
    struct Case
    {
        const char* name;
        double bpm, ppq;
        int length;
        std::vector<int> pieces;
    };
    // At 120 bpm a beat is 24000 samples. From 0.125 the next sixteenth is 0.25, 3000 samples
    // away, and the first piece ends one sample short of it: 2999, then 4096 - 2999 = 1097. The
    // sub-sample cases show the cut falls at the whole-sample distance minus one and is dropped
    // when that is 0 or reaches the block end: 1.5 away gives 0, 2.5 gives 1, 4096.5 gives 4095,
    // 4097.5 gives 4096. A tempo of 0 or below gives no cut.
    const Case cases[] {
        { "an eighth of a beat in", 120.0, 0.125, 4096, { 2999, 1097 } },
        { "on a sixteenth takes the next one", 120.0, 0.5, 8192, { 5999, 2193 } },
        { "next sixteenth beyond the block", 120.0, 0.5, 4096, { 4096 } },
        { "boundary 1.5 samples away", 120.0, 0.25 - 1.5 / 24000.0, 4096, { 4096 } },
        { "boundary 2.5 samples away", 120.0, 0.25 - 2.5 / 24000.0, 4096, { 1, 4095 } },
        { "boundary at the last sample", 120.0, 0.25 - 4096.5 / 24000.0, 4096, { 4095, 1 } },
        { "boundary one past the block", 120.0, 0.25 - 4097.5 / 24000.0, 4096, { 4096 } },
        { "fast tempo, late position", 240.0, 1000.125, 2048, { 1499, 549 } },
        { "negative position", 120.0, -0.375, 4096, { 2999, 1097 } },
        { "tempo 0", 0.0, 0.125, 4096, { 4096 } },
        { "negative tempo", -120.0, 0.125, 4096, { 4096 } },
        { "short block", 120.0, 0.125, 16, { 16 } },
    };

    // Prepared for the longest case, 8192, so no block exceeds the maximum block size.
    prepare (8192);
    processor.setPlayHead (&playHead);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        playHead.bpm = c.bpm;
        playHead.ppq = c.ppq;

        juce::AudioBuffer<float> buffer (2, c.length);
        fill (buffer, 0.5f);
        run (buffer);

        // The frame stores what the play head reported, even a tempo of 0 or below that it does
        // not cut by.
        EXPECT_EQ (processor.state.hostTempo.load(), c.bpm);
        EXPECT_EQ (processor.state.hostPosition.load(), c.ppq);
        ASSERT_EQ (processor.numCalls, (int) c.pieces.size());

        int start = 0;
        for (int i = 0; i < processor.numCalls; ++i)
        {
            const auto& call = processor.calls[(size_t) i];
            SCOPED_TRACE ("piece " + juce::String (i));
            EXPECT_EQ (call.numSamples, c.pieces[(size_t) i]);
            EXPECT_EQ (call.numChannels, 2);
            EXPECT_EQ (call.mainChannels, 2u);
            EXPECT_EQ (call.mainSamples, (size_t) c.pieces[(size_t) i]);
            // Each piece points into the host buffer at its running offset rather than into a
            // copy, and the output shares the main input's memory.
            EXPECT_EQ (call.mainFirst, buffer.getReadPointer (0) + start);
            EXPECT_EQ (call.mainSecondChannel, buffer.getReadPointer (1) + start);
            EXPECT_EQ (call.outputFirst, call.mainFirst);
            EXPECT_EQ (call.outputChannels, 2u);
            EXPECT_EQ (call.outputSamples, call.mainSamples);
            EXPECT_TRUE (call.inputIsMain);
            EXPECT_FALSE (call.flag);
            EXPECT_EQ (call.vectorSize, 0u);
            EXPECT_EQ (call.sidechainChannels, 0u);
            EXPECT_EQ (call.sidechainSamples, 0u);
            start += call.numSamples;
        }
        EXPECT_EQ (start, c.length);

        // The frame passes the audio through untouched in the normal state.
        EXPECT_EQ (buffer.getMagnitude (0, c.length), 0.5f);
        // Channel 0 at magnitude 0.5 and channel 1 at minimum 0.5 together show both channels left
        // exactly at the filled value.
        EXPECT_EQ (juce::FloatVectorOperations::findMinimum (buffer.getReadPointer (1), c.length), 0.5f);
    }
}

TEST_F (FrameTest, WithoutHostInformationTheStoredGridIsUsed)
{
    prepare (8192);
    juce::AudioBuffer<float> buffer (2, 8192);

    // No play head at all: 120 bpm from position 0, whose next sixteenth is 0.25 (6000 samples).
    run (buffer);
    ASSERT_EQ (processor.numCalls, 2);
    EXPECT_EQ (processor.calls[0].numSamples, 5999);
    EXPECT_EQ (processor.calls[1].numSamples, 2193);
    // A block with no play head still sets hostActive.
    EXPECT_TRUE (processor.state.hostActive.load());

    processor.setPlayHead (&playHead);
    playHead.bpm = 240.0;
    playHead.ppq = 1000.125;
    // At 240 bpm a beat is 12000 samples; from 1000.125 the next sixteenth is 1500 samples away,
    // so the first piece is 1499 and the second 549.
    juce::AudioBuffer<float> small (2, 2048);
    run (small);
    ASSERT_EQ (processor.numCalls, 2);
    EXPECT_EQ (processor.calls[0].numSamples, 1499);

    // Neither case reports a tempo or a position, so the stored 240 bpm and 1000.125 are used
    // again as they stand, not moved on by the blocks already run.
    struct Case { const char* name; bool hasPosition; bool withBpm; bool withPpq; };
    const Case cases[] {
        { "play head without a position", false, false, false },
        { "position with neither tempo nor position", true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        playHead.hasPosition = c.hasPosition;
        playHead.bpm = {};
        playHead.ppq = {};
        run (small);
        EXPECT_EQ (processor.state.hostTempo.load(), 240.0);
        EXPECT_EQ (processor.state.hostPosition.load(), 1000.125);
        ASSERT_EQ (processor.numCalls, 2);
        EXPECT_EQ (processor.calls[0].numSamples, 1499);
        EXPECT_EQ (processor.calls[1].numSamples, 549);
    }

    // Only a tempo: the position stays (1000.125, next sixteenth 0.125 beats away).
    playHead.hasPosition = true;
    playHead.bpm = 60.0;
    // At 60 bpm a beat is 48000 samples; 0.125 beats to 1000.25 is 6000 samples, so the first
    // piece is 5999.
    run (buffer);
    EXPECT_EQ (processor.state.hostTempo.load(), 60.0);
    EXPECT_EQ (processor.state.hostPosition.load(), 1000.125);
    ASSERT_EQ (processor.numCalls, 2);
    EXPECT_EQ (processor.calls[0].numSamples, 5999);

    // Only a position: the tempo stays.
    playHead.bpm = {};
    // Back to 0.125 at the kept 60 bpm: again 6000 samples to 0.25.
    playHead.ppq = 0.125;
    run (buffer);
    EXPECT_EQ (processor.state.hostTempo.load(), 60.0);
    EXPECT_EQ (processor.state.hostPosition.load(), 0.125);
    ASSERT_EQ (processor.numCalls, 2);
    EXPECT_EQ (processor.calls[0].numSamples, 5999);
}

TEST_F (FrameTest, LastBlockTimeIsTakenAfterTheBlock)
{
    prepare (256);
    juce::AudioBuffer<float> buffer (2, 256);
    // The stored block time must lie between two clock readings that bracket the call.
    const auto before = juce::Time::currentTimeMillis();
    run (buffer);
    const auto after = juce::Time::currentTimeMillis();
    EXPECT_GE (processor.getLastBlockTimeMs(), before);
    EXPECT_LE (processor.getLastBlockTimeMs(), after);
}

TEST_F (FrameTest, SidechainPiecesFollowTheBufferChannels)
{
    // Enables a stereo key on the second input bus; the prepared channel count below stays at the
    // main bus's 2.
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    prepare (4096);
    ASSERT_EQ (processor.getProcessSpec().numChannels, 2);

    processor.setPlayHead (&playHead);
    playHead.bpm = 120.0;
    // 0.125 at 120 bpm cuts each 4096-sample block into 2999 and 1097, so the key offsets are
    // checked on two pieces.
    playHead.ppq = 0.125;

    struct Case { int bufferChannels; size_t sidechainChannels; };
    // With two main channels, four or five buffer channels give a stereo key from channels 2 and
    // 3, with a fifth ignored; three or two give no key at all.
    for (const auto& c : { Case { 4, 2 }, Case { 5, 2 }, Case { 3, 0 }, Case { 2, 0 } })
    {
        SCOPED_TRACE (juce::String (c.bufferChannels) + " buffer channels");
        juce::AudioBuffer<float> buffer (c.bufferChannels, 4096);
        buffer.clear();
        run (buffer);

        ASSERT_EQ (processor.numCalls, 2);
        int start = 0;
        for (int i = 0; i < 2; ++i)
        {
            const auto& call = processor.calls[(size_t) i];
            EXPECT_EQ (call.mainChannels, 2u);
            EXPECT_EQ (call.sidechainChannels, c.sidechainChannels);
            if (c.sidechainChannels > 0)
            {
                EXPECT_EQ (call.sidechainSamples, (size_t) call.numSamples);
                EXPECT_EQ (call.sidechainFirst, buffer.getReadPointer (2) + start);
                EXPECT_EQ (call.sidechainSecondChannel, buffer.getReadPointer (3) + start);
            }
            else
            {
                EXPECT_EQ (call.sidechainSamples, 0u);
            }
            start += call.numSamples;
        }
    }
}

TEST_F (FrameTest, EveryAcceptedKeyLayoutHandsTheEngineItsKey)
{
    // The host's buffer holds the main channels, then the key's. The engine gets a key of as
    // many channels as the main bus: a stereo key as it is, a mono key on a stereo instance on
    // both sides, and a mono instance the first channel after its own.
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set main, key;
        std::vector<int> keyChannels;  // buffer channel of each key channel the engine gets
    };
    // keyChannels index the host buffer: a mono key on a stereo main is channel 2 on both sides,
    // and a stereo key on a mono main passes only channel 1.
    const Case cases[] {
        { "stereo, no key", Set::stereo(), Set::disabled(), {} },
        { "stereo, stereo key", Set::stereo(), Set::stereo(), { 2, 3 } },
        { "stereo, mono key", Set::stereo(), Set::mono(), { 2, 2 } },
        { "mono, no key", Set::mono(), Set::disabled(), {} },
        { "mono, mono key", Set::mono(), Set::mono(), { 1 } },
        { "mono, stereo key", Set::mono(), Set::stereo(), { 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.main);
        layout.inputBuses.add (c.key);
        layout.outputBuses.add (c.main);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        // 512 samples from position 0 at 120 bpm end long before the first sixteenth at 6000
        // samples, so each case makes a single engine call.
        prepare (512);

        // As the host sizes it: every input and output channel, without a tempo-grid cut.
        const int bufferChannels = c.main.size() + c.key.size();
        // The host sizes the buffer by the larger of total inputs and outputs; with the key on the
        // input side that is always main plus key.
        ASSERT_EQ (bufferChannels, std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()));
        juce::AudioBuffer<float> buffer (bufferChannels, 512);
        buffer.clear();
        run (buffer);

        ASSERT_EQ (processor.numCalls, 1);
        const auto& call = processor.calls[0];
        EXPECT_EQ (call.mainChannels, (size_t) c.main.size());
        ASSERT_EQ (call.sidechainChannels, c.keyChannels.size());
        if (c.keyChannels.empty())
        {
            EXPECT_EQ (call.sidechainSamples, 0u);
            continue;
        }

        EXPECT_EQ (call.sidechainSamples, 512u);
        EXPECT_EQ (call.sidechainFirst, buffer.getReadPointer (c.keyChannels[0]));
        if (c.keyChannels.size() > 1)
        {
            EXPECT_EQ (call.sidechainSecondChannel, buffer.getReadPointer (c.keyChannels[1]));
        }
    }
}

#if JUCE_INTEL
TEST_F (FrameTest, EngineRunsWithFlushToZeroAndTheCallersModeComesBack)
{
    prepare (512);
    // The caller's floating-point control word is kept so it can be written back after every case,
    // whatever processBlock leaves behind.
    const auto original = vyx::test::readFpControl();
    const auto bits = vyx::test::ftzBit | vyx::test::dazBit;

    // In the order the fade cycle passes through them.
    struct Case { const char* name; unsigned int callerBits; FadeState fadeState; bool expectEngine; };
    const Case cases[] {
        { "caller without either bit", 0, FadeState::normal, true },
        { "caller with flush-to-zero only", vyx::test::ftzBit, FadeState::normal, true },
        { "caller with both", bits, FadeState::normal, true },
        { "silent state", 0, FadeState::silent, false },
        { "fading in", 0, FadeState::fadingIn, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reachFadeState (c.fadeState);
        // Keeps every other bit of the original word and sets only the case's flush-to-zero and
        // denormals-are-zero bits.
        const auto caller = (original & ~bits) | c.callerBits;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();

        processor.resetCalls();
        vyx::test::writeFpControl (caller);
        processor.processBlock (buffer, midi);
        const auto after = vyx::test::readFpControl();
        vyx::test::writeFpControl (original);

        // The mode right after processBlock must equal the caller's, also in the silent state
        // where the engine is skipped.
        EXPECT_EQ (after, caller);
        ASSERT_EQ (processor.numCalls, c.expectEngine ? 1 : 0);
        if (c.expectEngine)
        {
            // Inside the engine call both bits are set, whatever the caller had.
            EXPECT_EQ (processor.calls[0].fpControl & bits, bits);
        }
    }
}
#endif

TEST_F (FrameTest, FadeOutReprepareFadeInCycle)
{
    constexpr int blockSize = 512;
    prepare (blockSize);
    ASSERT_EQ (log->prepareCount.load(), 1);
    // Gain change per sample for a 0.05 s fade: 1/2400 at 48000 Hz, so a 512-sample block moves
    // the gain by 512/2400, about 0.2133.
    const double step = 1.0 / (0.05 * sampleRate);

    /** Runs one block of constant 1 and checks the ramp from g0 to g1 on it. */
    const auto runFadeBlock = [&] (double g0, double g1)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        fill (buffer, 1.0f);
        run (buffer);
        EXPECT_EQ (processor.numCalls, 1);
        EXPECT_NEAR (processor.getFadeGain(), g1, 1.0e-5);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; i += 37)
                EXPECT_NEAR (buffer.getSample (ch, i), g0 + i * (g1 - g0) / blockSize, 5.0e-5) << "sample " << i;
        EXPECT_NEAR (buffer.getSample (0, blockSize - 1), g0 + (blockSize - 1) * (g1 - g0) / blockSize, 5.0e-5);
    };

    processor.requestReprepare();
    // 1 - k * 0.2133 for k = 1 to 4; the fifth gives -0.0667, which is clamped to 0, and that is
    // the block after which the state is silent.
    const double expectedGains[] { 0.7867, 0.5733, 0.36, 0.1467, 0.0 };
    double g0 = 1.0;
    for (int k = 1; k <= 5; ++k)
    {
        SCOPED_TRACE ("fade-out block " + juce::String (k));
        const double g1 = std::max (1.0 - k * blockSize * step, 0.0);
        EXPECT_NEAR (g1, expectedGains[k - 1], 1.0e-4);
        runFadeBlock (g0, g1);
        EXPECT_EQ (processor.getFadeState(), k < 5 ? FadeState::fadingOut : FadeState::silent);
        g0 = g1;
    }
    EXPECT_EQ (processor.getFadeGain(), 0.0f);

    // Silent until the task has run; the engine is neither called nor prepared.
    for (int k = 0; k < 3; ++k)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        fill (buffer, 1.0f);
        run (buffer);
        EXPECT_EQ (processor.numCalls, 0);
        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
        // Silence is written as a cleared buffer, so the host also sees it marked as clear.
        EXPECT_TRUE (buffer.hasBeenCleared());
        EXPECT_EQ (processor.getFadeState(), FadeState::silent);
    }
    EXPECT_EQ (log->prepareCount.load(), 1);

    // Running the loop delivers the task posted by the last fade-out block; it prepares the engine
    // a second time with the first prepare's spec and starts the fade-in.
    ASSERT_TRUE (vyx::test::runMessageLoopUntil ([this] { return processor.getFadeState() == FadeState::fadingIn; }));
    EXPECT_EQ (log->prepareCount.load(), 2);
    EXPECT_EQ (processor.lastSpec.sampleRate, sampleRate);
    EXPECT_EQ (processor.lastSpec.maximumBlockSize, blockSize);
    EXPECT_EQ (processor.lastSpec.numChannels, 2);

    g0 = 0.0;
    for (int k = 1; k <= 5; ++k)
    {
        SCOPED_TRACE ("fade-in block " + juce::String (k));
        // The fade-in mirrors the fade-out: 0.2133, 0.4267, 0.64, 0.8533, then 1.0667 clamped to
        // 1, after which the state is normal.
        const double g1 = std::min (k * blockSize * step, 1.0);
        runFadeBlock (g0, g1);
        EXPECT_EQ (processor.getFadeState(), k < 5 ? FadeState::fadingIn : FadeState::normal);
        g0 = g1;
    }
    EXPECT_EQ (processor.getFadeGain(), 1.0f);

    // Back to normal: no gain at all.
    juce::AudioBuffer<float> buffer (2, blockSize);
    fill (buffer, 1.0f);
    run (buffer);
    EXPECT_EQ (processor.numCalls, 1);
    EXPECT_EQ (juce::FloatVectorOperations::findMinimum (buffer.getReadPointer (0), blockSize), 1.0f);

    // Only the one task was posted.
    drainMessageQueue();
    EXPECT_EQ (log->prepareCount.load(), 2);
}

TEST_F (FrameTest, FadeOutDuringFadeInStartsFromTheCurrentGain)
{
    constexpr int blockSize = 480;   // 0.2 of a full fade per block
    prepare (blockSize);
    processor.requestReprepare();
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int k = 0; k < 10 && processor.getFadeState() == FadeState::fadingOut; ++k)
        run (buffer);
    ASSERT_EQ (processor.getFadeState(), FadeState::silent);
    ASSERT_TRUE (vyx::test::runMessageLoopUntil ([this] { return processor.getFadeState() == FadeState::fadingIn; }));

    run (buffer);
    run (buffer);
    // Two fade-in blocks of 0.2 each.
    EXPECT_NEAR (processor.getFadeGain(), 0.4, 1.0e-5);

    processor.requestReprepare();
    fill (buffer, 1.0f);
    run (buffer);
    EXPECT_NEAR (processor.getFadeGain(), 0.2, 1.0e-5);
    // The first sample of the new fade-out carries 0.4, the gain the fade-in had reached, and the
    // block ends at 0.2.
    EXPECT_NEAR (buffer.getSample (0, 0), 0.4, 1.0e-5);
    EXPECT_EQ (processor.getFadeState(), FadeState::fadingOut);
}

TEST_F (FrameTest, FadeOutRequestedDuringTheLastFadeInBlockIsKept)
{
    constexpr int blockSize = 480;   // 0.2 of a full fade per block
    prepare (blockSize);
    processor.requestReprepare();
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int k = 0; k < 10 && processor.getFadeState() == FadeState::fadingOut; ++k)
        run (buffer);
    ASSERT_TRUE (vyx::test::runMessageLoopUntil ([this] { return processor.getFadeState() == FadeState::fadingIn; }));

    for (int k = 0; k < 4; ++k)
        run (buffer);
    // Four blocks of 0.2: the next block is the one that would end the fade-in at 1.
    ASSERT_NEAR (processor.getFadeGain(), 0.8, 1.0e-5);

    // The settings menu asks for a new fade-out (3 -> 1) while the block that completes the
    // fade-in is being processed: the request must survive the end of that block.
    processor.onProcess = [this] { processor.requestReprepare(); };
    run (buffer);
    processor.onProcess = nullptr;
    // After that block the state is the requested fade-out, not the normal state that a completed
    // fade-in leads to.
    EXPECT_EQ (processor.getFadeState(), FadeState::fadingOut);
}

TEST_F (FrameTest, SilentStateLeavesAnAlreadyClearBufferAlone)
{
    prepare (256);
    reachFadeState (FadeState::silent);

    // A buffer over our own memory, marked clear and then given data behind its back.
    std::vector<float> left (256, 0.0f), right (256, 0.0f);
    float* channels[] { left.data(), right.data() };
    // A buffer over external memory refers to left and right without copying, so any write by the
    // processor would show in those vectors.
    juce::AudioBuffer<float> marked (channels, 2, 256);
    marked.clear();
    ASSERT_TRUE (marked.hasBeenCleared());
    std::fill (left.begin(), left.end(), 0.25f);
    std::fill (right.begin(), right.end(), -0.25f);

    run (marked);
    EXPECT_TRUE (marked.hasBeenCleared());
    // The data placed behind the buffer's back survives, so the processor went by the clear mark
    // and wrote nothing.
    EXPECT_EQ (left[0], 0.25f);
    EXPECT_EQ (left[255], 0.25f);
    EXPECT_EQ (right[100], -0.25f);
    EXPECT_EQ (processor.numCalls, 0);

    // A buffer that is not marked clear is cleared and marked.
    juce::AudioBuffer<float> loud (2, 256);
    fill (loud, 0.8f);
    run (loud);
    EXPECT_TRUE (loud.hasBeenCleared());
    EXPECT_EQ (loud.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (processor.numCalls, 0);
}

TEST_F (FrameTest, EngineOutputInABufferMarkedClearIsFaded)
{
    constexpr int blockSize = 512;
    prepare (blockSize);
    // The recording engine writes 1.0 into its output, so a buffer that came in marked clear now
    // carries signal.
    processor.outputValue = 1.0f;
    processor.requestReprepare();

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    ASSERT_TRUE (buffer.hasBeenCleared());
    run (buffer);

    // The engine wrote into the buffer, so it is no longer marked clear and the ramp applies.
    const double g1 = 1.0 - blockSize / (0.05 * sampleRate);
    EXPECT_FALSE (buffer.hasBeenCleared());
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0, 1.0e-6);
    // Halfway through the block the ramp is at 1 + 0.5 * (g1 - 1), with g1 = 1 - 512/2400.
    EXPECT_NEAR (buffer.getSample (1, blockSize / 2), 1.0 + 0.5 * (g1 - 1.0), 5.0e-5);
    EXPECT_NEAR (processor.getFadeGain(), g1, 1.0e-5);
}

TEST_F (FrameTest, ConcurrentBlockDuringPreparationIsSilentAndSkipsTheEngine)
{
    prepare (512);
    juce::WaitableEvent entered, release;
    // Holds the other thread inside the engine's prepare until released, with a 10 s limit, so a
    // block can run while preparation is under way.
    processor.onPrepare = [&]
    {
        entered.signal();
        release.wait (10000);
    };

    std::thread host ([this] { processor.prepareToPlay (sampleRate, 512); });
    ASSERT_TRUE (entered.wait (10000));

    juce::AudioBuffer<float> buffer (2, 512);
    fill (buffer, 1.0f);
    // This block runs on the test thread while the other thread is still inside prepareToPlay.
    run (buffer);
    EXPECT_EQ (processor.numCalls, 0);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    release.signal();
    host.join();
    processor.onPrepare = nullptr;

    // Once preparation is over the same input passes through at full level with one engine call.
    fill (buffer, 1.0f);
    run (buffer);
    EXPECT_EQ (processor.numCalls, 1);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 1.0f);
}

TEST (FrameLifetime, QueuedReprepareTaskOutlivesItsProcessorHarmlessly)
{
    auto log = std::make_shared<EngineLog>();
    auto processor = std::make_unique<RecordingProcessor> (log);
    processor->prepareToPlay (sampleRate, 512);
    ASSERT_EQ (log->prepareCount.load(), 1);

    processor->requestReprepare();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int k = 0; k < 5; ++k)
        processor->processBlock (buffer, midi);
    ASSERT_EQ (processor->getFadeState(), FadeState::silent) << "the fifth block posted the task";

    // Destroys the processor while the re-prepare task posted by the fifth block is still queued.
    processor.reset();
    ASSERT_TRUE (drainMessageQueue());
    // The task then ran without preparing the engine a second time.
    EXPECT_EQ (log->prepareCount.load(), 1);
}

TEST (FrameLifetime, ConcurrentDestructionWaitsForARunningReprepareTask)
{
    auto log = std::make_shared<EngineLog>();
    auto processor = std::make_unique<RecordingProcessor> (log);
    processor->prepareToPlay (sampleRate, 512);

    processor->requestReprepare();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int k = 0; k < 5; ++k)
        processor->processBlock (buffer, midi);
    ASSERT_EQ (processor->getFadeState(), FadeState::silent);

    // While the task rebuilds the engine on the message thread, the host destroys the instance
    // from another thread: the engine must stay whole until the rebuild is over.
    std::thread host;
    juce::WaitableEvent destroying;
    bool destructionBeganDuringRebuild = false, destroyedDuringRebuild = true;
    // Runs inside the task's rebuild on the message thread: it starts a thread that destroys the
    // processor, waits until that thread has begun, gives it 200 ms, then records whether the
    // engine was destroyed in the meantime.
    processor->onPrepare = [&]
    {
        host = std::thread ([&]
        {
            destroying.signal();
            processor.reset();
        });
        destructionBeganDuringRebuild = destroying.wait (10000);
        juce::Thread::sleep (200);
        destroyedDuringRebuild = log->destroyed.load();
    };

    // Delivering the queue runs the task, and with it onPrepare above; only after that is host a
    // started thread that can be joined.
    ASSERT_TRUE (drainMessageQueue());
    host.join();
    EXPECT_EQ (log->prepareCount.load(), 2);
    EXPECT_TRUE (destructionBeganDuringRebuild);
    EXPECT_FALSE (destroyedDuringRebuild);
    // Destruction does complete, once the rebuild is over.
    EXPECT_TRUE (log->destroyed.load());
}
