/*
 * Tests the editor's bottom bar of faders and its ParameterDisplay overlay through an
 * EditorFixture. The fixture sizes the editor, sends mouse, wheel and key events, advances
 * animation frames and records the gestures that reach the host. The cases cover the five-cell
 * layout, the faders that cells four and five show in each mixer mode, each fader's binding, drag
 * and wheel steps, and typed entry with clamping. They also cover the overlay's delayed fade in
 * and nine-frame fade out, value text, painted colours, and steady frames that must allocate
 * nothing, painted through a context that draws nothing.
 */
#include "EditorTestSupport.h"
#include "AllocationCounter.h"

namespace vyx::test
{
namespace
{
    // Names a fader by the parameter id it writes, which is also its component name. The function
    // pointer picks the fader from the bar, so one table covers every fader.
    struct FaderCase
    {
        const char* id;
        const char* name;
        cvx::ui::Slider& (*fader) (BottomBar&);
        bool dryWet;  // the mixer mode in which the fader is shown
    };

    // Seven faders share five cells: dry and wet take cells four and five in place of mix and
    // output. A test must therefore set the dryWet mode to see the right pair.
    const FaderCase faders[] = {
        { "IN",   "input",  [] (BottomBar& b) -> cvx::ui::Slider& { return b.input; },  false },
        { "ATD0", "down",   [] (BottomBar& b) -> cvx::ui::Slider& { return b.down; },   false },
        { "RED0", "up",     [] (BottomBar& b) -> cvx::ui::Slider& { return b.up; },     false },
        { "DRY",  "dry",    [] (BottomBar& b) -> cvx::ui::Slider& { return b.dry; },    true },
        { "WET",  "wet",    [] (BottomBar& b) -> cvx::ui::Slider& { return b.wet; },    true },
        { "MIX",  "mix",    [] (BottomBar& b) -> cvx::ui::Slider& { return b.mix; },    false },
        { "OUT",  "output", [] (BottomBar& b) -> cvx::ui::Slider& { return b.output; }, false },
    };

    /** An editor whose fader strip shows the mixer mode of a case. */
    struct BarFixture : EditorFixture
    {
        // The mode is set before the first frame, which is when the bar applies it, so the case's
        // fader is shown from the start.
        explicit BarFixture (bool dryWet = false)
        {
            vyx.state.properties.setProperty (Properties::dryWet, dryWet, nullptr);
            frames (1);
        }

        BottomBar& bar() { return editor->bottomBar; }
        ParameterDisplay& display() { return editor->bottomBar.display; }

        /** Sets a parameter's normalised value as a host would, then forgets the events. */
        void setNormalised (const juce::String& id, float normalised)
        {
            // Setting the value reaches the host as an event. Clearing gestures here leaves only
            // the events of the action under test.
            hostParameter (id).setValueNotifyingHost (normalised);
            gestures.clear();
        }

        float normalised (const juce::String& id) { return hostParameter (id).getValue(); }

        juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().toFloat().getCentre(); }

        /** Right-clicks a fader, then forgets what the press itself did to the host. */
        void openEntry (cvx::ui::Slider& fader)
        {
            rightClick (fader, centreOf (fader));
            gestures.clear();
        }

        // Non-null only while typed entry is open; both Return and Escape close it.
        juce::TextEditor* entryEditor() { return display().label.label.getCurrentTextEditor(); }
    };

    // A component keeps its opacity as a byte: half a step of it, and a little.
    constexpr float alphaStep = 0.6f / 255.0f;

    /** A graphics context that draws nothing and allocates nothing: a paint through it shows
        what the painting code itself allocates. */
    struct NullContext : juce::LowLevelGraphicsContext
    {
        bool isVectorDevice() const override { return false; }
        void setOrigin (juce::Point<int>) override {}
        void addTransform (const juce::AffineTransform&) override {}
        float getPhysicalPixelScaleFactor() override { return 1.0f; }
        bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
        bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
        void excludeClipRectangle (const juce::Rectangle<int>&) override {}
        void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
        void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
        // Every clip test reports a hit and the clip bounds are large, so no part of the bar is
        // skipped as hidden and all of its painting code runs.
        bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
        juce::Rectangle<int> getClipBounds() const override { return { 0, 0, 4096, 4096 }; }
        bool isClipEmpty() const override { return false; }
        void saveState() override {}
        void restoreState() override {}
        void beginTransparencyLayer (float) override {}
        void endTransparencyLayer() override {}
        void setFill (const juce::FillType&) override {}
        void setOpacity (float) override {}
        void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
        void fillRect (const juce::Rectangle<int>&, bool) override {}
        void fillRect (const juce::Rectangle<float>&) override {}
        void fillRectList (const juce::RectangleList<float>&) override {}
        void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
        void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
        void drawLine (const juce::Line<float>&) override {}
        // Keeps the font so that getFont returns the one the painting code last set.
        void setFont (const juce::Font& f) override { font = f; }
        const juce::Font& getFont() override { return font; }
        // Counting glyphs lets a test show that text was really drawn rather than skipped.
        void drawGlyph (int, const juce::AffineTransform&) override { ++glyphs; }

        juce::Font font;
        int glyphs = 0;
    };
} // namespace

TEST (BottomBarLayout, CellBoundsForBarWidths)
{
    struct Case { int width, height; std::array<juce::Rectangle<int>, 5> cells; };

    // Five equal slices of (width - 5) starting at 2.5, each inset by 2.5 at the sides and 5 at
    // top and bottom, edges rounded half to even.
    const Case cases[] = {
        { 440, 36, { { { 5, 5, 82, 26 }, { 92, 5, 82, 26 }, { 179, 5, 82, 26 }, { 266, 5, 82, 26 }, { 353, 5, 82, 26 } } } },
        { 441, 36, { { { 5, 5, 82, 26 }, { 92, 5, 82, 26 }, { 179, 5, 83, 26 }, { 267, 5, 82, 26 }, { 354, 5, 82, 26 } } } },
        { 1200, 36, { { { 5, 5, 234, 26 }, { 244, 5, 234, 26 }, { 483, 5, 234, 26 }, { 722, 5, 234, 26 }, { 961, 5, 234, 26 } } } },
        { 4, 8,   { { { 5, 5, 0, 0 }, { 5, 5, 0, 0 }, { 5, 5, 0, 0 }, { 5, 5, 0, 0 }, { 5, 5, 0, 0 } } } },
    };

    // Traced for width 441: the slices are 87.2 wide and start at 2.5, 89.7, 176.9, 264.1 and
    // 351.3. The third cell spans 179.4 to 261.6, which rounds to 179 and 262, so it is 83 wide. A
    // width of 4 gives negative slices, expected as empty cells at (5, 5).
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto cells = BottomBar::cellBounds (c.width, c.height);
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ (cells[i], c.cells[i]) << "cell " << i + 1;
    }
}

TEST (BottomBarLayout, FadersTakeTheirCellsAndShareOneClipOutline)
{
    for (int width : { 440, 441 })
    {
        SCOPED_TRACE (width);
        BarFixture f;
        // The bar spans the editor's width and is 36 high, so cellBounds for that width says where
        // each fader must sit.
        f.editor->setSize (width, 330);
        auto& bar = f.bar();
        const auto cells = BottomBar::cellBounds (width, 36);

        EXPECT_EQ (bar.input.getBounds(), cells[0]);
        EXPECT_EQ (bar.down.getBounds(), cells[1]);
        EXPECT_EQ (bar.up.getBounds(), cells[2]);
        EXPECT_EQ (bar.dry.getBounds(), cells[3]);
        EXPECT_EQ (bar.wet.getBounds(), cells[4]);
        // Mix and output take the same cells as dry and wet; only one pair is visible at a time.
        EXPECT_EQ (bar.mix.getBounds(), cells[3]);
        EXPECT_EQ (bar.output.getBounds(), cells[4]);
        // The overlay covers the whole bar, lying over every fader.
        EXPECT_EQ (bar.display.getBounds(), bar.getLocalBounds());

        // The outline is taken from the first cell, 82 wide at both widths.
        EXPECT_EQ (bar.clipPath.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 82.0f, 26.0f));
    }
}

TEST (BottomBarMixer, CellsFourAndFiveFollowTheMixerMode)
{
    struct Case { juce::var dryWet; bool showsDryWet; };
    // A missing property, false and 0 all select mix and output, while true and 1 select dry and
    // wet, so the value is read as a boolean with mix as the default. One fixture runs the cases
    // in turn, so the switch is exercised in both directions.
    const Case cases[] = { { juce::var(), false }, { false, false }, { true, true }, { 1, true }, { 0, false } };

    BarFixture f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dryWet.toString());
        if (c.dryWet.isVoid())
            f.vyx.state.properties.removeProperty (Properties::dryWet, nullptr);
        else
            f.vyx.state.properties.setProperty (Properties::dryWet, c.dryWet, nullptr);

        // The change shows at the next frame.
        f.frames (1);
        auto& bar = f.bar();
        EXPECT_EQ (bar.dry.isVisible(), c.showsDryWet);
        EXPECT_EQ (bar.wet.isVisible(), c.showsDryWet);
        EXPECT_EQ (bar.mix.isVisible(), ! c.showsDryWet);
        EXPECT_EQ (bar.output.isVisible(), ! c.showsDryWet);
        EXPECT_TRUE (bar.input.isVisible() && bar.down.isVisible() && bar.up.isVisible());
        // The overlay stays hidden until a fader is right-clicked.
        EXPECT_FALSE (bar.display.isVisible());
    }
}

TEST (BottomBarFaders, EachFaderIsBoundNamedAndAnimated)
{
    BarFixture f;
    for (const auto& c : faders)
    {
        SCOPED_TRACE (c.id);
        auto& fader = c.fader (f.bar());
        EXPECT_EQ (fader.getName(), c.id);
        EXPECT_EQ (fader.parameter.id, c.id);
        // Every fader carries the same animator settings and is drawn by its own painter.
        EXPECT_TRUE (fader.animator.on);
        EXPECT_EQ (fader.animator.timerRate, 60.0f);
        EXPECT_EQ (fader.animator.riseTime, 60.0f);
        EXPECT_EQ (fader.animator.fallTime, 150.0f);
        EXPECT_TRUE ((bool) fader.painter);
        EXPECT_TRUE ((bool) fader.onRightClick);
    }
}

TEST (BottomBarFaders, DragOf250PixelsSpansTheWholeRange)
{
    // Each drag is split into 10 mouse steps. The expected values are the start plus distance over
    // 250, limited to 0..1: 0.2 + 100/250 = 0.6, 0.9 - 125/250 = 0.4, and 0.5 + 400/250 is limited
    // to 1.
    struct Drag { float from, pixelsUp, expected; };
    // Dragging up raises the value by the distance over 250 pixels, limited to the range.
    const Drag drags[] = { { 0.0f, 250.0f, 1.0f }, { 0.2f, 100.0f, 0.6f }, { 0.9f, -125.0f, 0.4f },
                           { 0.5f, 400.0f, 1.0f }, { 0.3f, -300.0f, 0.0f } };

    for (const auto& c : faders)
    {
        SCOPED_TRACE (c.id);
        // Each fader gets a fresh fixture in the mixer mode that shows it, so a hidden fader is
        // never dragged.
        BarFixture f (c.dryWet);
        auto& fader = c.fader (f.bar());
        const int index = f.indexOf (c.id);
        ASSERT_GE (index, 0);

        for (const auto& d : drags)
        {
            SCOPED_TRACE (d.pixelsUp);
            f.setNormalised (c.id, d.from);
            const auto start = f.centreOf (fader);
            f.drag (fader, start, start.translated (0.0f, -d.pixelsUp), 10);

            // One drag must make exactly one complete gesture, on this fader's parameter alone,
            // and leave it at the dragged value.
            EXPECT_TRUE (f.gestures.hasCompleteGestures (index, 1));
            EXPECT_EQ (f.gestures.touched(), std::set<int> { index });
            EXPECT_NEAR (f.normalised (c.id), d.expected, 0.002f);
            EXPECT_NEAR (f.gestures.lastValue (index), d.expected, 0.002f);
        }
    }
}

TEST (BottomBarFaders, WheelMovesByAFixedShareOfTheRange)
{
    // The framework slider moves 0.15 of its length per unit of wheel delta.
    struct Wheel { float from, deltaY, expected; };
    // Traced: 0.5 + 0.15 = 0.65 and 0.5 - 0.5 × 0.15 = 0.425, while 0.95 + 0.15 is limited to 1
    // and 0.05 - 0.15 to 0.
    const Wheel wheels[] = { { 0.5f, 1.0f, 0.65f }, { 0.5f, -0.5f, 0.425f }, { 0.95f, 1.0f, 1.0f }, { 0.05f, -1.0f, 0.0f } };

    BarFixture f;
    // Input, up and mix are all shown in the default mode, so one fixture serves all three.
    for (const juce::String id : { "IN", "RED0", "MIX" })
    {
        auto& fader = id == "IN" ? f.bar().input : id == "RED0" ? f.bar().up : f.bar().mix;
        const int index = f.indexOf (id);

        for (const auto& w : wheels)
        {
            SCOPED_TRACE (id + " " + juce::String (w.deltaY));
            f.setNormalised (id, w.from);
            f.wheel (fader, f.centreOf (fader), w.deltaY);
            EXPECT_TRUE (f.gestures.hasCompleteGestures (index, 1));
            EXPECT_EQ (f.gestures.touched(), std::set<int> { index });
            EXPECT_NEAR (f.normalised (id), w.expected, 0.002f);
        }
    }
}

TEST (BottomBarEntry, RightClickOpensTheOverlayOnTheFader)
{
    for (const auto& c : faders)
    {
        SCOPED_TRACE (c.id);
        BarFixture f (c.dryWet);
        auto& fader = c.fader (f.bar());
        f.openEntry (fader);

        auto& display = f.display();
        EXPECT_TRUE (display.isVisible());
        EXPECT_TRUE (display.showing);
        // The overlay binds to the clicked fader's parameter, and its entry opens empty rather
        // than holding the current value.
        EXPECT_EQ (display.label.parameter, &fader.parameter);
        ASSERT_NE (f.entryEditor(), nullptr);
        EXPECT_TRUE (f.entryEditor()->getText().isEmpty());

        // Nothing is written until the entry is confirmed.
        EXPECT_TRUE (f.gestures.isEmpty());
        // Escape closes the entry before the fixture goes.
        f.pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    }
}

TEST (BottomBarEntry, TypedValuesAreClampedToTheFadersRange)
{
    struct Case { const char* id; const char* typed; float expectedPlain; };
    // The clamped cases show that input runs from -80 to 12 and up ends at 450. Typed text is read
    // only as far as it forms a number.
    const Case cases[] = {
        { "IN",   "3.5",    3.5f },
        { "IN",   "-12",    -12.0f },
        { "IN",   "40",     12.0f },     // above the range: its end
        { "IN",   "-500",   -80.0f },    // below: its start
        { "IN",   "1-2",    1.0f },      // the number at the start
        { "RED0", "120",    120.0f },
        { "RED0", "9999",   450.0f },
        { "MIX",  "37.5",   37.5f },
        { "MIX",  "-",      0.0f },      // no number reads as 0
        { "MIX",  "0.05k",  50.0f },     // a trailing k means thousands, as in "2.5k" for 2500 Hz
        { "IN",   "999999999999999999999999999999999999999999999999999999999999", 12.0f },   // beyond every float
        { "IN",   "-999999999999999999999999999999999999999999999999999999999999", -80.0f },
        { "OUT",  "-6",     -6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        BarFixture f;
        auto& bar = f.bar();
        auto& fader = juce::String (c.id) == "IN" ? bar.input : juce::String (c.id) == "RED0" ? bar.up
                    : juce::String (c.id) == "MIX" ? bar.mix : bar.output;
        const int index = f.indexOf (c.id);
        auto& parameter = f.hostParameter (c.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter);
        ASSERT_NE (ranged, nullptr);
        // The value starts in the half away from the expected one: 0.9 when the expected value
        // lies below the middle, 0.1 otherwise. A write that never happened therefore cannot pass.
        f.setNormalised (c.id, ranged->convertTo0to1 (c.expectedPlain) < 0.5f ? 0.9f : 0.1f);

        f.openEntry (fader);
        ASSERT_NE (f.entryEditor(), nullptr);
        f.typeText (c.typed);
        f.pressKey (juce::KeyPress (juce::KeyPress::returnKey));

        // Return confirms the entry: the editor closes, one gesture writes the parameter, and the
        // overlay stops showing.
        EXPECT_EQ (f.entryEditor(), nullptr);
        EXPECT_TRUE (f.gestures.hasCompleteGestures (index, 1));
        EXPECT_EQ (f.gestures.touched(), std::set<int> { index });
        EXPECT_NEAR (ranged->convertFrom0to1 (parameter.getValue()), c.expectedPlain, 0.01f);
        EXPECT_FALSE (f.display().showing);
    }
}

TEST (BottomBarEntry, EscapeWritesNothingAndTheOverlayFadesOutInNineFrames)
{
    BarFixture f;
    f.setNormalised ("IN", 0.25f);
    f.openEntry (f.bar().input);
    // Thirty frames run past the 400 ms the fade in takes at 60 frames a second.
    f.frames (30);  // fully faded in
    ASSERT_EQ (f.display().fadeLevel, 1.0f);

    f.typeText ("5");
    f.pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (f.entryEditor(), nullptr);
    EXPECT_TRUE (f.gestures.isEmpty());
    // Escape leaves the parameter at its value from before the entry opened, even though "5" was
    // typed.
    EXPECT_FLOAT_EQ (f.hostParameter ("IN").getValue(), 0.25f);
    EXPECT_FALSE (f.display().showing);

    // Closing, the overlay's alpha is its level, which loses one ninth per frame. (Window
    // repaints while the key was handled may already have taken the first steps.)
    const float start = f.display().fadeLevel;
    ASSERT_GT (start, 0.5f);
    int frames = 0;
    while (f.display().isVisible() && frames < 20)
    {
        f.frames (1);
        ++frames;
        // The expected level is the start minus one ninth per frame, never below 0. From 1, it is
        // 0.778 after 2 frames.
        const float expected = std::max (0.0f, start - (float) frames * 0.111111f);
        EXPECT_NEAR (f.display().fadeLevel, expected, 1.0e-5f) << frames;
        // The label's alpha is held as a byte, so it is compared only to within alphaStep.
        EXPECT_NEAR (f.display().label.getAlpha(), expected, alphaStep) << frames;
    }
    // From full opacity it is gone after 9 frames (the level is 0 to within rounding: its
    // colour's alpha byte is 0) and hidden by the 10th.
    EXPECT_FALSE (f.display().isVisible());
    EXPECT_LE (frames, start >= 1.0f ? 10 : 9);
    // After nine steps of 0.111111 from 1, the level is 0.000001, which a colour stores as alpha
    // byte 0.
    EXPECT_EQ (juce::Colours::black.withAlpha (std::max (0.0f, start - 9 * 0.111111f)).getAlpha(), 0);
    EXPECT_TRUE (f.gestures.isEmpty());
}

TEST (ParameterDisplayFade, FreshShowingIsInvisibleFor250msThenFadesInOver150ms)
{
    BarFixture f;
    f.openEntry (f.bar().input);
    auto& display = f.display();

    for (int frame = 1; frame <= 26; ++frame)
    {
        f.frames (1);
        // Frame k is k x 16.67 ms after the start; invisible until 250 ms, opaque at 400 ms.
        const float elapsedMs = (float) frame * 1000.0f / 60.0f;
        // Frame 15 is exactly 250 ms, so alpha is still 0. Frame 16 is at 266.7 ms, giving 0.111.
        // Frame 24 reaches 400 ms and full alpha. The component stays visible throughout; only its
        // alpha hides it.
        const float expected = juce::jlimit (0.0f, 1.0f, (elapsedMs - 250.0f) / 150.0f);
        EXPECT_NEAR (display.label.getAlpha(), expected, alphaStep) << "frame " << frame;
        EXPECT_TRUE (display.isVisible());
    }
    f.pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
}

TEST (ParameterDisplayFade, AlphaForLevelsActiveAndClosing)
{
    struct Case { float level; bool active; int delay; float alpha; };
    // The cases follow one rule. For an active overlay, the level spans delay + 150 ms and alpha
    // is (level × (delay + 150) - delay) / 150, clamped to 0..1. A closing overlay, or one with no
    // delay, shows the level itself. For example, level 0.75 with 250 ms gives 300 ms and alpha 50
    // / 150.
    const Case cases[] = {
        { 0.5f,   true,  250, 0.0f },                              // 200 ms of 400: still hidden
        { 0.625f, true,  250, 0.0f },                              // exactly at 250 ms
        { 0.75f,  true,  250, (0.75f * 400.0f - 250.0f) / 150.0f },
        { 1.0f,   true,  250, 1.0f },
        { 0.3f,   false, 250, 0.3f },                              // closing: the level itself
        { 0.3f,   true,  0,   0.3f },                              // no delay: the level itself
        { 0.5f,   true,  100, (0.5f * 250.0f - 100.0f) / 150.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ParameterDisplay::alphaFor (c.level, c.active, c.delay), c.alpha, 1.0e-5f)
            << c.level << " " << c.active << " " << c.delay;
}

TEST (ParameterDisplayFade, StartDuringFadeOutContinuesOnlyWhileStillVisible)
{
    struct Case { int fadeOutFrames; bool restartsDelay; };
    // After 2 frames of fading the level is 7/9: as an active overlay that is visible, so the
    // fade continues. After 6 frames it is 3/9, which an active overlay shows as invisible.
    const Case cases[] = { { 2, false }, { 6, true }, { 12, true } };

    // In milliseconds, 7/9 of 400 is 311, past the 250 ms delay, while 3/9 is 133, still inside
    // it. Twelve frames bring the level to 0, which restarts the fade as well.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fadeOutFrames);
        BarFixture f;
        auto& display = f.display();
        // start takes the parameter, the ends of its range and the unit. The second start rebinds
        // the overlay to the output parameter while it is still fading out.
        display.start (f.vyx.parameters.inGain, -80.0f, 12.0f, " dB");
        f.frames (30);
        ASSERT_EQ (display.fadeLevel, 1.0f);
        // Closes the overlay the way a finished entry does, without any key press.
        display.label.onClose();  // what the label calls when its entry closes
        EXPECT_FALSE (display.showing);
        f.frames (c.fadeOutFrames);
        const float level = display.fadeLevel;

        display.start (f.vyx.parameters.outGain, -80.0f, 12.0f, " dB");
        EXPECT_TRUE (display.showing);
        EXPECT_TRUE (display.isVisible());
        EXPECT_EQ (display.label.parameter, &f.vyx.parameters.outGain);
        EXPECT_EQ (display.label.unit, " dB");
        EXPECT_EQ (display.fadeLevel, c.restartsDelay ? 0.0f : level);
    }
}

TEST (ParameterDisplayEntry, StartWhileEditingIsIgnored)
{
    BarFixture f;
    f.openEntry (f.bar().input);
    ASSERT_NE (f.entryEditor(), nullptr);

    // While the entry is open, start leaves the overlay bound to input and its unit.
    f.display().start (f.vyx.parameters.mix, 0.0f, 100.0f, " %");
    EXPECT_EQ (f.display().label.parameter, &f.vyx.parameters.inGain);
    EXPECT_EQ (f.display().label.unit, " dB");

    // The entry still writes the first fader's parameter, with its limits.
    f.typeText ("50");
    f.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (f.gestures.hasCompleteGestures (f.indexOf ("IN"), 1));
    EXPECT_EQ (f.gestures.touched(), std::set<int> { f.indexOf ("IN") });
    // 50 lies beyond input's top of 12, so it is clamped there: normalised 1.
    EXPECT_FLOAT_EQ (f.hostParameter ("IN").getValue(), 1.0f);
}

TEST (ParameterDisplayEntry, ShownValueFollowsAutomationWhileUp)
{
    BarFixture f;
    f.setNormalised ("OUT", 0.5f);
    f.openEntry (f.bar().output);
    f.pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    // The entry is cancelled first, so this start shows the overlay without an editor.
    f.display().start (f.vyx.parameters.outGain, -80.0f, 12.0f, " dB");  // showing, not editing

    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&f.hostParameter ("OUT"));
    ranged->setValueNotifyingHost (ranged->convertTo0to1 (-6.0f));
    // The shown text follows the parameter from the next frame onwards.
    f.frames (1);
    EXPECT_EQ (f.display().label.label.getText(), "-6.0 dB");
}

TEST (BottomBarPaint, ValueTextNeverShowsASignedZero)
{
    struct Case { double value; const char* unit; const char* text; };
    // Values are printed with one decimal. Values that round to zero lose their sign, while -0.06
    // rounds to -0.1 and keeps it.
    const Case cases[] = {
        { -0.04, " dB", "0.0 dB" },
        { -0.0,  " dB", "0.0 dB" },
        { 0.04,  " dB", "0.0 dB" },
        { -8.0,  " dB", "-8.0 dB" },
        { -0.06, " dB", "-0.1 dB" },
        { 12.34, " ms", "12.3 ms" },
        { 100.0, " %",  "100.0 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BottomBar::formatValue (c.value, c.unit), c.text) << c.value;
}

TEST (BottomBarPaint, LevelBarFromEmptyToFull)
{
    const auto theme = juce::Colour (0xff20c060);
    struct Case { float normalised; bool barAtBottom, barAtTop; };
    const Case cases[] = { { 0.0f, false, false }, { 0.5f, true, false }, { 1.0f, true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.normalised);
        BarFixture f;
        f.editor->bottomBar.colour = theme;
        f.setNormalised ("IN", c.normalised);
        auto& fader = f.bar().input;
        const auto image = fader.createComponentSnapshot (fader.getLocalBounds(), false);

        const auto background = theme.withBrightness (0.3f);
        const auto level = theme.withBrightness (0.5f);
        // These pixels sit near the fader's bottom and top, six in from its left. The level bar is
        // drawn at theme brightness 0.5 over a 0.3 background, so each pixel shows whether the bar
        // reaches it: at 0 neither, at 0.5 only the bottom, at 1 both.
        const auto bottom = image.getPixelAt (6, fader.getHeight() - 2);
        const auto top = image.getPixelAt (6, 1);
        EXPECT_EQ (bottom.toString(), (c.barAtBottom ? level : background).toString());
        EXPECT_EQ (top.toString(), (c.barAtTop ? level : background).toString());
    }
}

TEST (BottomBarPaint, HoverShowsTheValueInBrighterColours)
{
    const auto theme = juce::Colour (0xff6040d0);
    BarFixture f;
    f.editor->bottomBar.colour = theme;
    auto& fader = f.bar().down;
    f.setNormalised ("ATD0", 0.0f);

    const auto before = fader.createComponentSnapshot (fader.getLocalBounds(), false);
    f.mouseMove (fader, f.centreOf (fader));
    // The hover animation advances on frames; the second snapshot waits until it is complete.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fader.animator.hoverValue >= 1.0f; }));
    const auto hovered = fader.createComponentSnapshot (fader.getLocalBounds(), false);

    // Hovering raises the fader's background from theme brightness 0.3 to 0.5.
    EXPECT_EQ (before.getPixelAt (3, 1).toString(), theme.withBrightness (0.3f).toString());
    EXPECT_EQ (hovered.getPixelAt (3, 1).toString(), theme.withBrightness (0.5f).toString());

    // The name ("down") and the value ("0.0 ms") differ in width: the dark pixels move.
    int changed = 0;
    // Counts the pixels that are dark in one snapshot and not the other. More than 20 means the
    // drawn text changed, not just the colours.
    for (int y = 0; y < fader.getHeight(); ++y)
        for (int x = 0; x < fader.getWidth(); ++x)
            if ((before.getPixelAt (x, y).getBrightness() < 0.1f) != (hovered.getPixelAt (x, y).getBrightness() < 0.1f))
                ++changed;
    EXPECT_GT (changed, 20);

    f.mouseMove (*f.editor, { 2.0f, 100.0f });
    // The mouse leaves the fader, and the test waits for the hover to fall back to 0.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fader.animator.hoverValue <= 0.0f; }));
}

TEST (BottomBarPaint, SteadyFramesAllocateNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted with this allocator";

    BarFixture f;
    auto& bar = f.bar();
    // Only the five faders of the default mode are painted. A hover halfway makes each of them
    // draw both its name and its value.
    for (auto* fader : { &bar.input, &bar.down, &bar.up, &bar.mix, &bar.output })
        fader->animator.hoverValue = 0.5f;  // both texts drawn

    NullContext context;
    juce::Graphics g (context);
    // Three paints come first, so whatever the first paints lay out is in place before counting
    // starts.
    for (int i = 0; i < 3; ++i)
        bar.paintEntireComponent (g, true);

    context.glyphs = 0;
    long allocations = 0;
    {
        AllocationCounter counter;
        for (int i = 0; i < 60; ++i)
            bar.paintEntireComponent (g, true);
        allocations = counter.get();
    }
    EXPECT_EQ (allocations, 0);
    // More than 1200 glyphs over sixty frames of five faders proves the text was really drawn, so
    // the zero count does not come from skipped painting.
    EXPECT_GT (context.glyphs, 60 * 5 * 4);  // names and values were drawn

    // A changed value is laid out again once, then frames are quiet again.
    f.hostParameter ("IN").setValueNotifyingHost (0.75f);
    // This uncounted paint is the one allowed to lay out the new value's text.
    bar.paintEntireComponent (g, true);
    {
        AllocationCounter counter;
        for (int i = 0; i < 10; ++i)
            bar.paintEntireComponent (g, true);
        EXPECT_EQ (counter.get(), 0);
    }
}

} // namespace vyx::test
