/*
 * Tests for cvx::ModulatorMatrix: routes are loaded from a tree of target children that each hold
 * source children carrying Depth, Bipolar and Curve, sources are registered by pointer under an
 * id, and getModulation sums the shaped contributions of one target's routes. makeModulators
 * builds the input trees and expectedContribution gives the reference value for one route. Each
 * test removes the sources it registered before the local source objects go out of scope. The
 * later tests cover defaults, type conversion, replacement on load, the save round trip, gating of
 * presets in cvx::State, and lookups that run while another thread loads.
 */
#include "CoreTestSupport.h"

#include <cmath>
#include <thread>

namespace
{

using vyx::test::FixedModulator;

// One route: the target id becomes a child of the tree and the source id a grandchild under it.
struct Route
{
    const char* target;
    const char* source;
    double depth;
    bool bipolar;
    double curve;
};

/** A "Modulators" tree holding the given routes with every property written. */
juce::ValueTree makeModulators (std::initializer_list<Route> routes)
{
    // getOrCreateChildWithName puts routes with the same target under one child, so RAD1 below
    // ends up holding both A and B.
    juce::ValueTree tree { cvx::State::modulatorsID };
    for (const auto& r : routes)
    {
        auto target = tree.getOrCreateChildWithName (r.target, nullptr);
        juce::ValueTree source { r.source };
        source.setProperty ("Depth", r.depth, nullptr);
        source.setProperty ("Bipolar", r.bipolar, nullptr);
        source.setProperty ("Curve", r.curve, nullptr);
        target.appendChild (source, nullptr);
    }
    return tree;
}

/** The contribution of one route by the matrix formula. */
double expectedContribution (double depth, bool bipolar, double curve, double output, double scale)
{
    // Maps the output from -1..1 into 0..1 and raises it to the curve. For output 0, curve 2 and a
    // unipolar route, 0.5² = 0.25, and times depth 0.5 gives the 0.125 noted in the cases.
    double u = std::pow (output * 0.5 + 0.5, curve);
    // Bipolar stretches u back to -1..1, so output -1 gives u = 0 and then -1.
    if (bipolar)
        u = 2.0 * u - 1.0;
    return depth * u * scale;
}

// Each test gets a fresh matrix with no routes and no sources.
class ModulatorMatrixTest : public ::testing::Test
{
protected:
    cvx::ModulatorMatrix matrix;
};

} // namespace

TEST_F (ModulatorMatrixTest, IdAndNoRoutesGiveExactlyZero)
{
    // With a source registered but no routes, every id, including the empty one, must give exactly
    // zero rather than a small remainder.
    EXPECT_EQ (matrix.id, "Modulators");
    FixedModulator lfo (1.0f, 1.0f);
    matrix.addModulator ("LFO", &lfo);
    for (const char* id : { "THD0", "NUM", "IN", "", "unknown" })
        EXPECT_EQ (matrix.getModulation (id), 0.0f) << id;
    matrix.removeModulator ("LFO");
}

TEST_F (ModulatorMatrixTest, OneRouteFollowsTheShapingFormula)
{
    struct Case { double depth; bool bipolar; double curve; float output; float scale; double expected; };
    // The first three are worked by hand: output 1 keeps u = 1 (0.5), output -1 gives bipolar -1
    // (-0.5), and unipolar output -1 gives u = 0.
    const Case cases[] {
        { 0.5, true, 1.0, 1.0f, 1.0f, 0.5 },
        { 0.5, true, 1.0, -1.0f, 1.0f, -0.5 },
        { 0.5, false, 1.0, -1.0f, 1.0f, 0.0 },
        { 0.5, false, 1.0, 1.0f, 1.0f, expectedContribution (0.5, false, 1.0, 1.0, 1.0) },
        { 0.5, false, 2.0, 0.0f, 1.0f, expectedContribution (0.5, false, 2.0, 0.0, 1.0) },  // 0.125
        { 0.8, true, 3.0, 0.2f, 0.5f, expectedContribution (0.8, true, 3.0, 0.2, 0.5) },
        { -0.3, true, 0.5, 0.6f, 2.0f, expectedContribution (-0.3, true, 0.5, 0.6, 2.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("depth " + juce::String (c.depth) + " bipolar " + juce::String ((int) c.bipolar)
                      + " curve " + juce::String (c.curve) + " output " + juce::String (c.output));
        // A new source object is made for each case, so it is registered at the start of the
        // iteration and removed at the end, before it is destroyed.
        FixedModulator source (c.output, c.scale);
        matrix.addModulator ("SRC", &source);
        // Each load replaces the previous case's routes.
        matrix.load (makeModulators ({ { "THD3", "SRC", c.depth, c.bipolar, c.curve } }));

        EXPECT_NEAR (matrix.getModulation ("THD3"), c.expected, 1.0e-6);
        // A target with no route stays at zero even while another target is modulated.
        EXPECT_EQ (matrix.getModulation ("THD4"), 0.0f);
        matrix.removeModulator ("SRC");
    }
}

TEST_F (ModulatorMatrixTest, RoutesOfOneTargetAddUp)
{
    FixedModulator a (1.0f, 1.0f), b (-0.5f, 2.0f);
    matrix.addModulator ("A", &a);
    matrix.addModulator ("B", &b);
    matrix.load (makeModulators ({ { "RAD1", "A", 0.1, true, 1.0 }, { "RAD1", "B", 0.2, false, 2.0 },
                                   { "RAU1", "A", 0.4, true, 1.0 } }));

    // A adds 0.1 × 1 = 0.1. B, unipolar with output -0.5, gives 0.25² = 0.0625, times depth 0.2
    // and scale 2 = 0.025, so the sum is 0.125.
    EXPECT_NEAR (matrix.getModulation ("RAD1"),
                 expectedContribution (0.1, true, 1.0, 1.0, 1.0) + expectedContribution (0.2, false, 2.0, -0.5, 2.0), 1.0e-6);
    // RAU1 sees only its own route from A; the routes of RAD1 do not leak into it.
    EXPECT_NEAR (matrix.getModulation ("RAU1"), 0.4, 1.0e-6);

    // A source that is not registered contributes nothing and does not disturb the lookup.
    matrix.removeModulator ("B");
    EXPECT_NEAR (matrix.getModulation ("RAD1"), 0.1, 1.0e-6);
    matrix.removeModulator ("A");
    EXPECT_EQ (matrix.getModulation ("RAD1"), 0.0f);
    // Removing sources leaves the loaded routes in place, so both RAD1 routes are still listed.
    EXPECT_EQ (matrix.getRoutes().at ("RAD1").size(), 2u);
}

TEST_F (ModulatorMatrixTest, LoadingRoutesWithoutPropertiesGivesTheDefaults)
{
    juce::ValueTree tree { cvx::State::modulatorsID };
    juce::ValueTree target { "THD0" };
    // The source child carries no properties, so every field must come from the defaults.
    target.appendChild (juce::ValueTree { "LFO" }, nullptr);
    tree.appendChild (target, nullptr);

    matrix.load (tree);

    const auto routes = matrix.getRoutes();
    ASSERT_EQ (routes.size(), 1u);
    ASSERT_EQ (routes.at ("THD0").size(), 1u);
    const auto& connection = *routes.at ("THD0").at ("LFO");
    EXPECT_EQ (connection.depth.load(), 0.25f);
    EXPECT_TRUE (connection.bipolar.load());
    EXPECT_EQ (connection.curve.load(), 1.0f);

    FixedModulator lfo (1.0f, 1.0f);
    matrix.addModulator ("LFO", &lfo);
    // The defaults of depth 0.25, bipolar and curve 1, with output 1, give exactly the depth.
    EXPECT_NEAR (matrix.getModulation ("THD0"), 0.25, 1.0e-7);
    matrix.removeModulator ("LFO");
}

TEST_F (ModulatorMatrixTest, StoredValuesOfAnotherTypeAreConvertedAndLaterDuplicatesWin)
{
    juce::ValueTree tree { cvx::State::modulatorsID };
    juce::ValueTree target { "CR2" };
    juce::ValueTree first { "ENV" };
    first.setProperty ("Depth", 0.9, nullptr);
    juce::ValueTree second { "ENV" };
    // The string "0.125", the integer 0 and the boolean true are converted to depth 0.125, bipolar
    // false and curve 1. Because both children are named ENV, the second overwrites the first and
    // only one entry remains.
    second.setProperty ("Depth", "0.125", nullptr);
    second.setProperty ("Bipolar", 0, nullptr);
    second.setProperty ("Curve", true, nullptr);
    target.appendChild (first, nullptr);
    target.appendChild (second, nullptr);
    tree.appendChild (target, nullptr);

    matrix.load (tree);

    const auto routes = matrix.getRoutes();
    ASSERT_EQ (routes.at ("CR2").size(), 1u);
    const auto& connection = *routes.at ("CR2").at ("ENV");
    EXPECT_EQ (connection.depth.load(), 0.125f);
    EXPECT_FALSE (connection.bipolar.load());
    EXPECT_EQ (connection.curve.load(), 1.0f);
}

TEST_F (ModulatorMatrixTest, LoadReplacesEveryRoute)
{
    FixedModulator lfo (1.0f, 1.0f);
    matrix.addModulator ("LFO", &lfo);

    matrix.load (makeModulators ({ { "THD0", "LFO", 0.3, true, 1.0 }, { "OUT", "LFO", 0.1, true, 1.0 } }));
    ASSERT_NEAR (matrix.getModulation ("THD0"), 0.3, 1.0e-6);

    // This load has no THD0 or OUT, so their routes vanish rather than merging with the new table.
    matrix.load (makeModulators ({ { "RAD5", "LFO", 0.2, true, 1.0 } }));
    EXPECT_EQ (matrix.getModulation ("THD0"), 0.0f);
    EXPECT_EQ (matrix.getModulation ("OUT"), 0.0f);
    EXPECT_NEAR (matrix.getModulation ("RAD5"), 0.2, 1.0e-6);
    EXPECT_EQ (matrix.getRoutes().size(), 1u);

    // An empty tree clears every route.
    matrix.load (juce::ValueTree { cvx::State::modulatorsID });
    EXPECT_TRUE (matrix.getRoutes().empty());
    EXPECT_EQ (matrix.getModulation ("RAD5"), 0.0f);

    matrix.removeModulator ("LFO");
}

TEST_F (ModulatorMatrixTest, SaveWritesEveryRouteWithItsProperties)
{
    // LFO and ENV are never registered here, so saving relies only on the stored routes.
    matrix.load (makeModulators ({ { "THD0", "LFO", 0.5, false, 2.0 }, { "THD0", "ENV", 0.75, true, 1.0 },
                                   { "NUM", "LFO", 0.25, true, 3.0 } }));

    juce::ValueTree saved { cvx::State::modulatorsID };
    matrix.save (saved);

    // Two target children are expected, THD0 and NUM, with the routes grouped under them.
    ASSERT_EQ (saved.getNumChildren(), 2);
    const auto thd = saved.getChildWithName ("THD0");
    ASSERT_EQ (thd.getNumChildren(), 2);
    const auto lfo = thd.getChildWithName ("LFO");
    EXPECT_EQ ((double) lfo["Depth"], 0.5);
    EXPECT_FALSE ((bool) lfo["Bipolar"]);
    EXPECT_EQ ((double) lfo["Curve"], 2.0);
    EXPECT_EQ ((double) thd.getChildWithName ("ENV")["Depth"], 0.75);
    EXPECT_EQ ((double) saved.getChildWithName ("NUM").getChildWithName ("LFO")["Curve"], 3.0);

    // What was saved loads back to the same routes.
    cvx::ModulatorMatrix other;
    other.load (saved);
    FixedModulator source (0.3f, 1.0f);
    // Both matrices read one shared source at output 0.3, so any difference in the loaded routes
    // would show as unequal modulation.
    matrix.addModulator ("LFO", &source);
    other.addModulator ("LFO", &source);
    EXPECT_EQ (other.getModulation ("THD0"), matrix.getModulation ("THD0"));
    EXPECT_EQ (other.getModulation ("NUM"), matrix.getModulation ("NUM"));
    matrix.removeModulator ("LFO");
    other.removeModulator ("LFO");
}

TEST (ModulatorMatrixInState, PresetsCarryRoutesOnlyWhileAModulatorIsRegistered)
{
    vyx::test::RecordingProcessor processor;
    auto& state = processor.state;
    // Routes are loaded while no source is registered.
    state.modulators.load (makeModulators ({ { "THD1", "LFO", 0.5, true, 1.0 } }));

    EXPECT_FALSE (state.modulators.hasModulators());
    auto preset = state.toPreset();
    // While hasModulators is false, the preset's modulators child is written empty even though a
    // route is loaded.
    EXPECT_EQ (preset.getChildWithName (cvx::State::modulatorsID).getNumChildren(), 0);

    FixedModulator lfo (1.0f, 1.0f);
    state.modulators.addModulator ("LFO", &lfo);
    EXPECT_TRUE (state.modulators.hasModulators());
    preset = state.toPreset();
    const auto saved = preset.getChildWithName (cvx::State::modulatorsID);
    ASSERT_EQ (saved.getNumChildren(), 1);
    EXPECT_EQ ((double) saved.getChildWithName ("THD1").getChildWithName ("LFO")["Depth"], 0.5);

    // The binding sees the route through the state's matrix.
    vyx::test::setPlain (state, "THD1", -60.0f);
    // From -60, normalised 0, the route's offset of 0.5 lands at the midpoint, which the test
    // expects as -30.
    cvx::Parameter<float> threshold (state, "THD1");
    EXPECT_NEAR (threshold.getModulated(), -30.0f, 1.0e-4);

    state.modulators.removeModulator ("LFO");
}

// Lookups on one thread while another loads route tables: every lookup sees one whole table or
// the other. The loads start once the reader is looking up, and go on until the reader has seen
// the answer change many times, so the two threads really ran at the same time.
TEST (ModulatorMatrixConcurrent, LookupsDuringLoadsSeeOneTableOrTheOther)
{
    cvx::ModulatorMatrix matrix;
    FixedModulator lfo (1.0f, 1.0f);
    matrix.addModulator ("LFO", &lfo);

    // With the source at its top the route adds exactly its depth.
    const auto a = makeModulators ({ { "THD0", "LFO", 0.25, true, 1.0 } });
    const auto b = makeModulators ({ { "THD0", "LFO", 0.5, true, 1.0 } });
    matrix.load (a);

    std::atomic<bool> stop { false };
    std::atomic<int> lookups { 0 }, changesSeen { 0 }, unexpected { 0 };
    std::thread reader ([&]
    {
        // Starts at 0.25 because table a was loaded before the thread began.
        float last = 0.25f;
        while (! stop.load())
        {
            const float m = matrix.getModulation ("THD0");
            // Any value other than the two depths means the lookup did not see one whole table.
            if (m != 0.25f && m != 0.5f)
                ++unexpected;
            else if (m != last)
                ++changesSeen;
            last = m;
            ++lookups;
        }
    });

    // Loads begin only after the reader has done a lookup, so the two threads overlap.
    while (lookups.load() == 0)
        std::this_thread::yield();

    constexpr int wantedChanges = 50;
    int loads = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    // Needs at least 500 loads and 50 observed changes. The 30-second deadline ends the loop, so a
    // reader that never sees a change fails the check below instead of hanging.
    while ((loads < 500 || changesSeen.load() < wantedChanges) && juce::Time::getMillisecondCounter() < deadline)
        matrix.load (loads++ % 2 == 0 ? b : a);

    stop = true;
    // The reader is joined before the source is removed, so it never reads the source after
    // removal.
    reader.join();
    EXPECT_EQ (unexpected.load(), 0);
    EXPECT_GE (changesSeen.load(), wantedChanges) << "the reader saw " << changesSeen.load() << " changes in "
                                                  << lookups.load() << " lookups over " << loads << " loads";
    matrix.removeModulator ("LFO");
}
