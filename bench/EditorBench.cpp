// The editor window's frame costs, split: one full repaint into a software image (as the host's
// window draws it), one tick of the editor's 16 ms timer, and the fader strip alone. The
// processor runs 8 bands on noise, so the meters show levels; its audio is processed before
// the timed loop, so the frames measured are steady ones. And one frame of an open window at a
// host's content scale: the tick, then the paint of what it asked to be repainted, in the
// window's physical pixels.

#include "EngineBenchSupport.h"
#include "plugin/PluginEditor.h"

namespace
{

struct Window
{
    Window (int width, int height)
        : owner (createPluginFilter()),
          processor (dynamic_cast<VyxAudioProcessor&> (*owner))
    {
        vyx::bench::configure (processor, 8, 100.0f);
        processor.state.attributes.setProperty (cvx::State::Attributes::colour, "ff2f8fd0", nullptr);
        processor.setRateAndBufferSizeDetails (vyx::bench::sampleRate, 512);
        processor.prepareToPlay (vyx::bench::sampleRate, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (5);
        for (int i = 0; i < 40; ++i)
        {
            vyx::bench::fillSignal (buffer, random, i);
            processor.processBlock (buffer, midi);
        }

        editor.reset (dynamic_cast<VyxAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        editor->setSize (width, height);
        image = juce::Image (juce::Image::ARGB, width, height, true);

        for (int i = 0; i < 8; ++i)
        {
            editor->timerCallback();
            paint (*editor);
        }
    }

    ~Window()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        processor.releaseResources();
    }

    void paint (juce::Component& component)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
    }

    std::unique_ptr<juce::AudioProcessor> owner;
    VyxAudioProcessor& processor;
    std::unique_ptr<VyxAudioProcessorEditor> editor;
    juce::Image image;
};

/** The whole window repainted: panels, faders, meters. */
void BM_EditorPaint (benchmark::State& state)
{
    Window window ((int) state.range (0), (int) state.range (1));
    for (auto _ : state)
        window.paint (*window.editor);
}

/** The editor's timer tick alone: the band layout and the repaint request. */
void BM_EditorTick (benchmark::State& state)
{
    Window window (440, 330);
    for (auto _ : state)
        window.editor->timerCallback();
}

/** The fader strip alone, with the pointer away (names drawn) or resting on every fader
    halfway into its hover fade (names and values drawn). */
void BM_BottomBarPaint (benchmark::State& state)
{
    Window window ((int) state.range (0), 330);
    auto& bar = window.editor->bottomBar;
    for (auto* fader : { &bar.input, &bar.down, &bar.up, &bar.mix, &bar.output })
        fader->animator.hoverValue = state.range (1) != 0 ? 0.5f : 0.0f;

    for (auto _ : state)
        window.paint (bar);
}

//==============================================================================
/** A window's peer as the framework's X11 peer paints: it gathers the areas its components ask
    to be repainted and, once per frame, paints exactly those into an image of their bounds,
    in physical pixels (the window's own pixels here: the screen's scale is 1). */
class RegionPeer : public juce::ComponentPeer
{
public:
    RegionPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags) {}

    /** Paints what was asked for since the last call; returns the number of pixels painted. */
    juce::int64 paintPending()
    {
        auto region = pending;
        pending.clear();
        if (region.isEmpty())
            return 0;

        const auto total = region.getBounds();
        if (buffer.getWidth() < total.getWidth() || buffer.getHeight() < total.getHeight())
            buffer = juce::Image (juce::Image::RGB, std::max (buffer.getWidth(), total.getWidth()),
                                  std::max (buffer.getHeight(), total.getHeight()), false, juce::SoftwareImageType());

        auto within = region;
        within.offsetAll (-total.getX(), -total.getY());
        {
            juce::LowLevelGraphicsSoftwareRenderer context (buffer, -total.getPosition(), within);
            handlePaint (context);
        }

        juce::int64 pixels = 0;
        for (const auto& r : region)
            pixels += (juce::int64) r.getWidth() * r.getHeight();
        return pixels;
    }

    void repaint (const juce::Rectangle<int>& area) override { pending.add (area.getIntersection (getBounds().withZeroOrigin())); }

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>&, bool) override {}
    juce::Rectangle<int> getBounds() const override { return component.getBounds(); }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + getBounds().getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - getBounds().getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return getBounds().withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::RectangleList<int> pending;
    juce::Image buffer;
};

/** The host's window around the editor, as the plug-in's VST3 wrapper builds it: the editor at
    its origin, scaled by the host's content scale, the window as large as the scaled editor. */
struct HostWindow : juce::Component
{
    HostWindow (juce::Component& editor, float contentScale)
    {
        if (contentScale != 1.0f)
            dynamic_cast<juce::AudioProcessorEditor&> (editor).setScaleFactor (contentScale);
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, 0);
        setBounds (editor.getBoundsInParent().withPosition (-20000, -20000));
        setOpaque (true);
        setVisible (true);
        addToDesktop (0);
    }

    ~HostWindow() override
    {
        removeAllChildren();
        removeFromDesktop();
    }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new RegionPeer (*this, styleFlags); }
    RegionPeer& peer() { return *dynamic_cast<RegionPeer*> (getPeer()); }
};

/** One frame of an open window at a content scale: the editor's timer tick, then the paint of
    what it asked to be repainted, into the window's physical pixels. Arguments: the editor's
    own size, the content scale in hundredths, and whether the meters move (the engine
    processes a block between frames, untimed) or everything holds still. Counter: physical
    pixels painted per frame. */
void BM_WindowFrame (benchmark::State& state)
{
    const float scale = (float) state.range (2) / 100.0f;
    const bool moving = state.range (3) != 0;
    Window window ((int) state.range (0), (int) state.range (1));
    HostWindow host (*window.editor, scale);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (9);
    int stretch = 40;
    const auto processBlock = [&]
    {
        vyx::bench::fillSignal (buffer, random, stretch++);
        window.processor.processBlock (buffer, midi);
    };

    // Warm up: the whole window painted once, the kept pictures made.
    for (int i = 0; i < 8; ++i)
    {
        processBlock();
        window.editor->timerCallback();
        host.peer().paintPending();
    }

    juce::int64 pixels = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            state.PauseTiming();
            processBlock();
            state.ResumeTiming();
        }
        window.editor->timerCallback();
        pixels += host.peer().paintPending();
    }
    state.counters["pixels"] = benchmark::Counter ((double) pixels, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK (BM_EditorPaint)
    ->ArgNames ({ "w", "h" })
    ->Args ({ 440, 330 })
    ->Args ({ 1600, 1000 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BottomBarPaint)
    ->ArgNames ({ "w", "hover" })
    ->ArgsProduct ({ { 440, 1600 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WindowFrame)
    ->ArgNames ({ "w", "h", "scale", "moving" })
    ->ArgsProduct ({ { 440 }, { 330 }, { 100, 150, 200 }, { 1, 0 } })
    ->Args ({ 660, 495, 100, 1 })
    ->Args ({ 880, 660, 100, 1 })
    ->Args ({ 660, 495, 200, 1 })
    ->Args ({ 880, 660, 150, 1 })
    ->Args ({ 1320, 990, 100, 1 })
    ->Unit (benchmark::kMicrosecond);
