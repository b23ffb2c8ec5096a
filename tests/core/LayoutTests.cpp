/*
 * Checks the plugin's host-facing parameter layout against tables written out here: the ids,
 * names, order, ranges, defaults and value texts of the 94 parameters, plus the bindings the
 * engine reads. expectedInstances expands six global records and eleven band records over eight
 * bands into host order. normalise and denormalise apply the range formulas, so each test compares
 * the processor's ranges with independent arithmetic. Every fixture test builds a new processor
 * through createPluginFilter and reaches its state through the VyxAudioProcessor it must be.
 */
#include "CoreTestSupport.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{

using vyx::test::rawValue;
using vyx::test::isFiniteNumberText;

/** The parameter tables, written out independently of Layout.cpp. */
struct Record
{
    const char* id;
    const char* name;
    // skew is the exponent applied to the linear proportion when normalising; interval is the
    // snapping step, with 0 meaning none.
    double start, end, interval, skew;
    // Selects the logarithmic mapping, under which skew and the linear formula do not apply.
    bool logFrequency;
    double defaultValue;
};

// A step too small to change any value measurably, used by every continuous parameter.
constexpr double fine = 0.000001;

// Six globals, whose ids carry no band suffix.
const std::vector<Record> globalRecords {
    { "IN", "Input Gain", -80, 12, fine, 1, false, 0 },
    { "DRY", "Dry Gain", -80, 12, fine, 1, false, -80 },
    { "WET", "Wet Gain", -80, 12, fine, 1, false, 0 },
    { "MIX", "Mix", 0, 100, fine, 1, false, 100 },
    { "OUT", "Output Gain", -80, 12, fine, 1, false, 0 },
    { "NUM", "Num Bands", 1, 8, 1, 1, false, 3 },
};

// Eleven records per band. Each instance gets the band number appended to its id and "Band n "
// before its name. CR's 20000 is the host-visible default even where a factory value differs.
const std::vector<Record> bandRecords {
    { "BMIX", "Mix", 0, 1, fine, 1, false, 1 },
    { "THD", "Thresh Down", -60, 0, fine, 1, false, -8 },
    { "RAD", "Ratio Down", 1, 16, fine, 0.25, false, 4 },
    { "ATD", "Attack Down", 0, 450, fine, 0.35, false, 8 },
    { "RED", "Release Down", 0, 450, fine, 0.35, false, 50 },
    { "THU", "Thresh Up", -60, 0, fine, 1, false, -36 },
    { "RAU", "Ratio Up", 1, 16, fine, 0.25, false, 2 },
    { "ATU", "Attack Up", 0, 450, fine, 0.35, false, 50 },
    { "REU", "Release Up", 0, 450, fine, 0.35, false, 8 },
    { "CR", "Crossover Right", 20, 44000, 0, 1, true, 20000 },
    { "BON", "Enabled", 0, 1, 1, 1, false, 1 },
};

struct Instance
{
    juce::String id, name;
    Record record;
};

/** The 94 parameters in host order: globals, then band-major. */
std::vector<Instance> expectedInstances()
{
    // Globals first, then all eleven records for each band, so index = 6 + band * 11 + record.
    // BMIX0 is 6 and BON7 is 6 + 77 + 10 = 93.
    std::vector<Instance> all;
    for (const auto& r : globalRecords)
        all.push_back ({ r.id, r.name, r });
    for (int b = 0; b < 8; ++b)
        for (const auto& r : bandRecords)
            all.push_back ({ juce::String (r.id) + juce::String (b), "Band " + juce::String (b) + " " + r.name, r });
    return all;
}

/** Plain to normalised by the range formulas. */
double normalise (const Record& r, double v)
{
    // The fraction of decades covered: CR at 20000 Hz gives log10(1000) / log10(2200), about
    // 0.898.
    if (r.logFrequency)
        return std::log10 (v / r.start) / std::log10 (r.end / r.start);
    // The linear proportion raised to skew: RAD at 4 gives (3/15)^0.25, about 0.669. With skew 1
    // it is the plain proportion.
    return std::pow ((v - r.start) / (r.end - r.start), r.skew);
}

/** Normalised to plain by the range formulas (before snapping). */
double denormalise (const Record& r, double p)
{
    if (r.logFrequency)
        return r.start * std::pow (r.end / r.start, p);
    // Inverse of normalise, with p raised to 1/skew: RAD at p 0.5 gives 1 + 15 * 0.0625 = 1.9375.
    return r.start + (r.end - r.start) * std::pow (p, 1.0 / r.skew);
}

juce::AudioParameterFloat* floatParameter (juce::AudioProcessor& processor, int index)
{
    // dynamic_cast yields nullptr when the parameter is not an AudioParameterFloat, which the
    // first test asserts against.
    return dynamic_cast<juce::AudioParameterFloat*> (processor.getParameters()[index]);
}

class LayoutTest : public ::testing::Test
{
protected:
    // processor is declared before vyx, so it is built first and vyx can bind to it in its
    // initialiser.
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    VyxAudioProcessor& vyx = dynamic_cast<VyxAudioProcessor&> (*processor);
};

} // namespace

TEST_F (LayoutTest, HostSeesNinetyFourParametersInLayoutOrder)
{
    const auto expected = expectedInstances();
    // 94 = 6 globals + 8 bands * 11 records; the table, the host list and Layout's constant must
    // all agree.
    ASSERT_EQ (expected.size(), 94u);
    ASSERT_EQ (processor->getParameters().size(), 94);
    EXPECT_EQ (Layout::numParameters, 94);

    for (int i = 0; i < 94; ++i)
    {
        SCOPED_TRACE (expected[(size_t) i].id);
        auto* p = floatParameter (*processor, i);
        ASSERT_NE (p, nullptr) << "every parameter is an AudioParameterFloat";
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->paramID, expected[(size_t) i].id);
        EXPECT_EQ (p->getName (100), expected[(size_t) i].name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }

    EXPECT_EQ (floatParameter (*processor, 6)->paramID, "BMIX0");
    EXPECT_EQ (floatParameter (*processor, 6)->getName (100), "Band 0 Mix");
    EXPECT_EQ (floatParameter (*processor, 93)->paramID, "BON7");
    EXPECT_EQ (floatParameter (*processor, 93)->getName (100), "Band 7 Enabled");
}

TEST_F (LayoutTest, RangesFollowTheRecords)
{
    const auto expected = expectedInstances();
    for (int i = 0; i < 94; ++i)
    {
        const auto& r = expected[(size_t) i].record;
        SCOPED_TRACE (expected[(size_t) i].id);
        const auto& range = floatParameter (*processor, i)->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, (float) r.start);
        EXPECT_FLOAT_EQ (range.end, (float) r.end);
        EXPECT_EQ (range.interval, (float) r.interval);
        EXPECT_FLOAT_EQ (range.skew, (float) r.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The range's own mapping agrees with the formula across the whole span.
        for (double p : { 0.0, 0.1, 0.37, 0.5, 0.81, 1.0 })
        {
            const double plain = denormalise (r, p);
            // Nearest step, with a half rounding up; with interval 0, as on the crossovers, the
            // value is left alone.
            const double snapped = r.interval > 0 ? r.start + r.interval * std::floor ((plain - r.start) / r.interval + 0.5)
                                                  : plain;
            // The tolerance is relative to the value plus a small absolute part, since the range
            // works in float: 1e-5 of 44000 allows 0.44 Hz.
            EXPECT_NEAR (range.convertFrom0to1 ((float) p), plain, std::abs (plain) * 1.0e-5 + 1.0e-4) << "p " << p;
            EXPECT_NEAR (range.snapToLegalValue (range.convertFrom0to1 ((float) p)), snapped,
                         std::abs (snapped) * 1.0e-5 + 1.0e-4) << "p " << p;
        }
    }
}

TEST (LayoutRanges, FrequencyRangeIsLogarithmicAndOnlyClampsWhenSnapping)
{
    // 44000 / 20 = 2200, so each quarter of the normalised span multiplies the frequency by
    // 2200^0.25, about 6.85, and 0.5 gives about 938 Hz.
    const auto& range = Layout::LOG_FREQ_RANGE;
    EXPECT_EQ (range.interval, 0.0f);
    EXPECT_EQ (range.skew, 1.0f);

    struct Case { float normalised; double hz; };
    for (const auto& c : { Case { 0.0f, 20.0 }, Case { 0.25f, 20.0 * std::pow (2200.0, 0.25) },
                           Case { 0.5f, 20.0 * std::sqrt (2200.0) }, Case { 1.0f, 44000.0 } })
    {
        EXPECT_NEAR (range.convertFrom0to1 (c.normalised), c.hz, c.hz * 1.0e-5);
        EXPECT_NEAR (range.convertTo0to1 ((float) c.hz), c.normalised, 1.0e-5);
    }

    // Outside the span the normalised form is clamped.
    EXPECT_EQ (range.convertTo0to1 (10.0f), 0.0f);
    EXPECT_EQ (range.convertTo0to1 (90000.0f), 1.0f);
    // Zero and negative frequencies, which have no logarithm, also map to 0.
    EXPECT_EQ (range.convertTo0to1 (0.0f), 0.0f);
    EXPECT_EQ (range.convertTo0to1 (-5.0f), 0.0f);

    // Snapping only clamps: 1234.567 stays as it is because the interval is 0.
    EXPECT_EQ (range.snapToLegalValue (10.0f), 20.0f);
    EXPECT_EQ (range.snapToLegalValue (50000.0f), 44000.0f);
    EXPECT_EQ (range.snapToLegalValue (1234.567f), 1234.567f);
}

TEST_F (LayoutTest, FreshNormalisedValuesAreTheDefaultsWithFactoryCrossovers)
{
    const auto expected = expectedInstances();
    for (int i = 0; i < 94; ++i)
    {
        const auto& instance = expected[(size_t) i];
        // The record's default, except the first two crossovers, where a fresh instance starts at
        // 550 and 2500 Hz.
        double plain = instance.record.defaultValue;
        if (instance.id == "CR0")
            plain = 550.0;
        else if (instance.id == "CR1")
            plain = 2500.0;

        SCOPED_TRACE (instance.id);
        auto* p = processor->getParameters()[i];
        EXPECT_NEAR (p->getValue(), normalise (instance.record, plain), 1.0e-5);
        EXPECT_NEAR (rawValue (vyx.state, instance.id), plain, std::abs (plain) * 1.0e-5 + 1.0e-5);

        // The host's default is the record's, also for the factory-written crossovers.
        EXPECT_NEAR (p->getDefaultValue(), normalise (instance.record, instance.record.defaultValue), 1.0e-5);
    }
}

TEST_F (LayoutTest, MidpointOfEachRangeMapsToTheFormula)
{
    struct Case { const char* id; double expected; double tolerance; };
    // Each range's midpoint through its formula; the tolerances grow where the value is large or
    // the exponent steep.
    const Case cases[] {
        { "RAD0", 1.0 + 15.0 * std::pow (0.5, 4.0), 1.0e-5 },          // 1.9375
        { "ATD0", 450.0 * std::pow (0.5, 1.0 / 0.35), 1.0e-3 },        // 62.105 ms
        { "CR0", 20.0 * std::pow (2200.0, 0.5), 1.0e-2 },              // 938.08 Hz
        { "THD0", -60.0 + 60.0 * 0.5, 1.0e-5 },                        // -30 dB
        { "IN", -80.0 + 92.0 * 0.5, 1.0e-5 },                          // -34 dB
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = vyx.state.parameters.getParameter (c.id);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->convertFrom0to1 (0.5f), c.expected, c.tolerance);
    }
}

TEST_F (LayoutTest, HostValueTextsUseTheIntervalsDecimalPlaces)
{
    struct Case { const char* id; const char* text; int decimals; };
    // decimals is the digit count after the point: 0 for whole steps, 6 for the 0.000001 interval,
    // and 7 for the crossovers with interval 0. CR5's text itself is not checked, only its
    // decimals.
    const Case cases[] {
        { "NUM", "3", 0 },
        { "BON0", "1", 0 },
        { "IN", "0.000000", 6 },
        { "THD0", "-8.000000", 6 },
        { "CR5", nullptr, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = vyx.state.parameters.getParameter (c.id);
        ASSERT_NE (p, nullptr);
        const auto text = p->getCurrentValueAsText();
        if (c.text != nullptr)
        {
            EXPECT_EQ (text, c.text);
        }

        const int point = text.indexOfChar ('.');
        EXPECT_EQ (point < 0 ? 0 : text.length() - point - 1, c.decimals) << text;
    }

    // Text coming back from the host is read as a number.
    auto* num = vyx.state.parameters.getParameter ("NUM");
    // 5 bands on the 1 to 8 range is (5 - 1) / 7 = 4/7; -30.5 dB on -60 to 0 is 29.5 / 60.
    EXPECT_NEAR (num->getValueForText ("5"), 4.0 / 7.0, 1.0e-6);
    auto* thd = vyx.state.parameters.getParameter ("THD3");
    EXPECT_NEAR (thd->getValueForText ("-30.5"), 29.5 / 60.0, 1.0e-6);
}

TEST_F (LayoutTest, SecondInstanceLeavesTheFirstUntouched)
{
    vyx::test::setPlain (vyx.state, "THD2", -21.0f);
    vyx::test::setPlain (vyx.state, "NUM", 6.0f);
    const auto before = vyx::test::plainValues (*processor);

    // The second instance must get its own parameter objects and start at the defaults (THD -8,
    // NUM 3), not at the first's edits.
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
    auto& other = dynamic_cast<VyxAudioProcessor&> (*second);

    EXPECT_EQ (vyx::test::plainValues (*processor), before);
    EXPECT_NE (second->getParameters()[0], processor->getParameters()[0]);
    EXPECT_NEAR (rawValue (other.state, "THD2"), -8.0f, 1.0e-5);
    EXPECT_EQ (rawValue (other.state, "NUM"), 3.0f);

    // Changing the second afterwards must not reach the first either.
    vyx::test::setPlain (other.state, "THD2", -50.0f);
    EXPECT_EQ (vyx::test::plainValues (*processor), before);
}

TEST_F (LayoutTest, FactoryCrossoversAndTheBindingsThatPredateThem)
{
    struct Case { int band; double hz; };
    for (const auto& c : { Case { 0, 550.0 }, Case { 1, 2500.0 }, Case { 2, 20000.0 }, Case { 3, 20000.0 }, Case { 7, 20000.0 } })
        EXPECT_NEAR (rawValue (vyx.state, "CR" + juce::String (c.band)), c.hz, c.hz * 1.0e-5) << "band " << c.band;

    // The bindings pulled at construction, before the factory values were written.
    auto& bands = vyx.parameters.bands;
    ASSERT_EQ (bands.size(), 8u);
    EXPECT_NEAR (bands[0]->crossover.get(), 20000.0, 0.1);
    EXPECT_NEAR (bands[1]->crossover.get(), 20000.0, 0.1);
    EXPECT_NEAR (bands[0]->crossover.getModulated(), 20000.0, 0.1);

    // The first processed block pulls them.
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // One block after prepareToPlay pulls the current values into the bindings; band 2 was never
    // changed and stays at 20000.
    processor->processBlock (buffer, midi);

    EXPECT_NEAR (bands[0]->crossover.get(), 550.0, 550.0 * 1.0e-5);
    EXPECT_NEAR (bands[1]->crossover.get(), 2500.0, 2500.0 * 1.0e-5);
    EXPECT_NEAR (bands[2]->crossover.get(), 20000.0, 0.1);
}

TEST_F (LayoutTest, BindingsCoverTheFortyEightParametersTheEngineReads)
{
    auto& p = vyx.parameters;
    // Eight globals, then five bindings per band in the order CR, THD, RAD, THU, RAU: 8 + 8 * 5 =
    // 48. attack and release bind to band 0's ATD0 and RED0.
    std::vector<const cvx::AudioParameter*> bound { &p.inGain, &p.dryGain, &p.wetGain, &p.mix, &p.outGain,
                                                    &p.attack, &p.release, &p.numBands };
    juce::StringArray expected { "IN", "DRY", "WET", "MIX", "OUT", "ATD0", "RED0", "NUM" };
    for (int b = 0; b < 8; ++b)
    {
        const auto& band = *p.bands[(size_t) b];
        for (const auto* binding : { (const cvx::AudioParameter*) &band.crossover, (const cvx::AudioParameter*) &band.down.threshold,
                                     (const cvx::AudioParameter*) &band.down.ratio, (const cvx::AudioParameter*) &band.up.threshold,
                                     (const cvx::AudioParameter*) &band.up.ratio })
            bound.push_back (binding);
        for (const char* base : { "CR", "THD", "RAD", "THU", "RAU" })
            expected.add (base + juce::String (b));
    }

    ASSERT_EQ ((int) bound.size(), 48);
    for (size_t i = 0; i < bound.size(); ++i)
    {
        EXPECT_EQ (bound[i]->id, expected[(int) i]);
        // Each binding's parameter object must be the very one the state holds under that id.
        EXPECT_EQ (bound[i]->getParameter(), vyx.state.parameters.getParameter (expected[(int) i]));
    }

    // Defaults read through the bindings match the records: NUM 3, ATD 8, RED 50, THU -36, RAD 4.
    EXPECT_EQ (p.numBands.get(), 3);
    EXPECT_NEAR (p.attack.get(), 8.0f, 1.0e-4);
    EXPECT_NEAR (p.release.get(), 50.0f, 1.0e-4);
    EXPECT_NEAR (p.bands[4]->up.threshold.get(), -36.0f, 1.0e-4);
    EXPECT_NEAR (p.bands[4]->down.ratio.get(), 4.0f, 1.0e-4);
}

TEST (LayoutIdentifiers, ProductKeysAndTheirTrees)
{
    EXPECT_EQ (Properties::sidechain.toString(), "SIDE");
    EXPECT_EQ (Properties::limiter.toString(), "LIMIT");
    EXPECT_EQ (Properties::dryWet.toString(), "DRYWET");
    EXPECT_EQ (Attributes::oversampler.toString(), "OVER");
    EXPECT_EQ (Attributes::view.toString(), "VIEW");

    // Properties travel with a preset, attributes do not.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& state = dynamic_cast<VyxAudioProcessor&> (*processor).state;
    state.properties.setProperty (Properties::limiter, false, nullptr);
    state.attributes.setProperty (Attributes::oversampler, 2, nullptr);
    // toPreset copies properties into its propertiesID child and leaves attributes out, so the
    // limiter appears and oversampler is in no child.
    const auto preset = state.toPreset();
    EXPECT_TRUE (preset.getChildWithName (cvx::State::propertiesID).hasProperty (Properties::limiter));
    EXPECT_FALSE (preset.getChildWithName (cvx::State::propertiesID).hasProperty (Attributes::oversampler));
    for (const auto& child : preset)
        EXPECT_FALSE (child.hasProperty (Attributes::oversampler));
}

namespace
{

/** The record an instance id was made from. */
Record recordOf (const juce::String& id)
{
    // Linear search over all 94 instances; an unknown id records a failure and falls back to the
    // first global record so the test can go on.
    for (const auto& instance : expectedInstances())
        if (instance.id == id)
            return instance.record;
    ADD_FAILURE() << "no record for " << id;
    return globalRecords.front();
}

/** A plain value as the range keeps it: clamped to its ends and, for the count and the switch,
    snapped to whole steps (a half goes up). The fine intervals change nothing measurable. */
double keptPlain (const Record& r, double number)
{
    // Clamp first, then snap only the whole-step parameters. NUM with 7.25 snaps to 1 + floor(6.25
    // + 0.5) = 7, BON with 7.25 clamps to 1, and -12 on NUM clamps to 1.
    auto v = std::min (r.end, std::max (r.start, number));
    if (r.interval >= 1.0)
        v = r.start + r.interval * std::floor ((v - r.start) / r.interval + 0.5);
    return v;
}

/** The "value" text the processor's saved state holds for a parameter. */
juce::String savedValueText (juce::AudioProcessor& processor, const juce::String& id)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Reads the block through the framework's binary XML reader. An empty string comes back when
    // the Parameters element or the entry is missing, and the former also records a failure.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr || xml->getChildByName ("Parameters") == nullptr)
    {
        ADD_FAILURE() << "no saved parameters";
        return {};
    }
    const auto* param = xml->getChildByName ("Parameters")->getChildByAttribute ("id", id);
    return param != nullptr ? param->getStringAttribute ("value") : juce::String();
}

} // namespace

TEST_F (LayoutTest, TypedTextsReadAsTheNumberTheyStartWithOrLeaveTheValue)
{
    // What a host's type-in field hands back. A text that starts with a number written in
    // digits reads as that number (a unit after it is ignored) and out-of-range numbers clamp;
    // anything else, "nan" and "inf" among them, reads as the current value.
    struct Text { const char* text; std::optional<double> number; };
    // 1e400 overflows a double, so the expectation uses 1e300, beyond every range here, which
    // keptPlain clamps to the same end.
    const Text texts[] {
        { "-12", -12.0 }, { "-12 dB", -12.0 }, { "-12dB", -12.0 }, { "50", 50.0 }, { " 7.25 ", 7.25 },
        { ".5", 0.5 }, { "+3", 3.0 }, { "2e3 Hz", 2000.0 }, { "1234.5", 1234.5 },
        { "1e400", 1.0e300 }, { "-1e400", -1.0e300 },   // beyond every float: the range's ends
        { "nan", {} }, { "-nan", {} }, { "NaN", {} }, { "+nan", {} }, { "inf", {} }, { "-inf", {} },
        { "Infinity", {} }, { "abc", {} }, { "", {} }, { "   ", {} }, { "-", {} }, { ".", {} },
        { "dB", {} }, { "e5", {} }, { "--5", {} },
    };

    // A continuous gain, a threshold, a crossover, the band count and a switch, each away
    // from its default so that a reset to it would show.
    struct Kind { const char* id; float start; };
    // Each start differs from its default (IN 0, THD -8, CR1 2500, NUM 3, BON 1), so a reset would
    // show.
    const Kind kinds[] { { "IN", -7.0f }, { "THD2", -21.0f }, { "CR1", 1234.0f }, { "NUM", 6.0f }, { "BON0", 0.0f } };

    for (const auto& kind : kinds)
    {
        const auto record = recordOf (kind.id);
        auto* p = vyx.state.parameters.getParameter (kind.id);
        ASSERT_NE (p, nullptr);

        for (const auto& t : texts)
        {
            SCOPED_TRACE (juce::String (kind.id) + " <- \"" + t.text + "\"");
            vyx::test::setPlain (vyx.state, kind.id, kind.start);
            const float normalisedBefore = p->getValue();
            const float plainBefore = rawValue (vyx.state, kind.id);
            // The saved text before the change, compared exactly when the text must change
            // nothing.
            const auto savedBefore = savedValueText (*processor, kind.id);

            const float read = p->getValueForText (t.text);
            // Whatever the text, the normalised value handed back must be finite, since the host
            // sends it straight back.
            ASSERT_TRUE (std::isfinite (read)) << read;

            // The host sends the result back as the new value.
            p->setValueNotifyingHost (read);
            const auto saved = savedValueText (*processor, kind.id);
            EXPECT_TRUE (isFiniteNumberText (saved)) << saved;

            if (t.number.has_value())
            {
                // A number is clamped and snapped the way the range keeps it, then checked in
                // normalised, running and saved form.
                const double plain = keptPlain (record, *t.number);
                const double tolerance = 1.0e-5 * std::max (1.0, std::abs (plain));
                EXPECT_NEAR (read, normalise (record, plain), 1.0e-5);
                EXPECT_NEAR (rawValue (vyx.state, kind.id), plain, tolerance);
                EXPECT_NEAR (saved.getDoubleValue(), plain, tolerance);
            }
            else
            {
                // Otherwise everything must equal the before values exactly, including the saved
                // text.
                EXPECT_EQ (read, normalisedBefore);
                EXPECT_EQ (p->getValue(), normalisedBefore);
                EXPECT_EQ (rawValue (vyx.state, kind.id), plainBefore);
                EXPECT_EQ (saved, savedBefore);
            }
        }
    }
}
