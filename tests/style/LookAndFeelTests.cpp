/*
 * Tests cvx::style::LookAndFeel by drawing popup menu items, menu backgrounds, sliders and
 * tooltips into images and checking their pixels, and by checking the tooltip bounds it computes.
 * LookFixture keeps a processor state whose attributes hold the theme colour and the scale. The
 * look-and-feel is built on that state, so changing an attribute changes the next draw. The pixel
 * helpers count pixels near a colour, pixels that are clearly red, or the rows that hold ink.
 * saveArtifact keeps pictures of the drawn items and tooltip.
 */
#include "ui/UiTestSupport.h"

namespace vyx::test
{
namespace
{

// Default item size. The 28 px height leaves an inner height of 26 once the 1 px border on each
// side is taken off, and the tick and text-height tests derive their numbers from that.
constexpr int itemWidth = 300, itemHeight = 28;

/** A look-and-feel on a processor's state with a pure red theme, so that theme-coloured
    pixels are told apart from white and black ones. */
struct LookFixture : UiFixture
{
    // Pure red has zero green and blue, so theme-coloured ink passes countReddish, while white,
    // black and grey ink never does.
    LookFixture() { setTheme (juce::Colours::red); }

    // Stored as the colour's string form with no undo manager. The look-and-feel reads it at draw
    // time, so a change made mid-test shows in the next item drawn.
    void setTheme (juce::Colour c) { state.attributes.setProperty (cvx::State::Attributes::colour, c.toString(), nullptr); }
    // Takes a var, not a double, so tests can store NaN, infinities and text, as a restored
    // project might.
    void setScale (const juce::var& v) { state.attributes.setProperty (cvx::State::Attributes::scale, v, nullptr); }

    // The colour expected for theme-coloured parts: 0.85 brightness for inactive text and the
    // tick, and 0.4 for the separator.
    juce::Colour theme (float brightness) const { return juce::Colours::red.withBrightness (brightness); }

    /** One menu item drawn over the menu's black background. */
    juce::Image item (const juce::String& text, bool active = true, bool highlighted = false, bool ticked = false,
                      bool subMenu = false, int width = itemWidth, int height = itemHeight, bool separator = false)
    {
        // A cleared ARGB image starts fully transparent, so any pixel left untouched by the
        // drawing stays at alpha 0.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        // The background goes down first, so pixels the item leaves alone read as opaque black,
        // which the gutter checks rely on.
        lookAndFeel.drawPopupMenuBackgroundWithOptions (g, width, height, juce::PopupMenu::Options());
        // No shortcut text, icon or text colour is passed, so only the look-and-feel's own colours
        // appear.
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, width, height }, separator, active, highlighted, ticked, subMenu,
                                       text, {}, nullptr, nullptr);
        return image;
    }

    // UiFixture is a base class, so its state is built before this member and is ready when the
    // look-and-feel takes it.
    cvx::style::LookAndFeel lookAndFeel { state };
};

// Compares each channel, alpha included, within an inclusive tolerance, so a transparent pixel
// never matches an opaque colour. With tolerance 3, (253, 253, 253, 255) matches white and (250,
// 250, 250, 255) does not.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** Counts the pixels of a region that are close to a colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance = 3)
{
    // The region is half-open: getRight and getBottom are one past the last column and row
    // visited.
    int n = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

/** Pixels where text was drawn in a reddish colour (red clearly above green and blue). */
int countReddish (const juce::Image& image, juce::Rectangle<int> region)
{
    int n = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Red must exceed 60 and be more than four times both green and blue. (200, 40, 40)
            // counts, (200, 60, 40) does not, and grey edges of white text never count because
            // their green equals their red.
            if (p.getRed() > 60 && p.getGreen() < p.getRed() / 4 && p.getBlue() < p.getRed() / 4)
                ++n;
        }
    return n;
}

/** Rows that hold any pixel brighter than black: the vertical extent of what was drawn. */
int inkRows (const juce::Image& image)
{
    // top starts past the last row and bottom at -1, so an image with no ink leaves bottom < top
    // and gives 0. The 0.25 brightness threshold ignores faint antialiasing. Ink on rows 5 to 18
    // gives 14.
    int top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.25f)
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    return bottom < top ? 0 : bottom - top + 1;
}

TEST (LookAndFeelTests, MenusAreBlackWithADropShadowAndSlidersDrawNothing)
{
    LookFixture f;
    // The flags must equal the drop-shadow flag alone, with no other bits set.
    EXPECT_EQ (f.lookAndFeel.getMenuWindowFlags(), juce::ComponentPeer::windowHasDropShadow);

    juce::Image menu (juce::Image::ARGB, 40, 30, true);
    {
        juce::Graphics g (menu);
        f.lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 40, 30, juce::PopupMenu::Options());
    }
    // Tolerance 0: every one of the 1200 pixels must be exactly opaque black.
    EXPECT_EQ (countNear (menu, menu.getBounds(), juce::Colours::black, 0), 40 * 30);

    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        // Both slider calls get in-range positions (proportion 0.5 and value 30 of 0..60), so an
        // empty image means the slider drawing paints nothing at all.
        f.lookAndFeel.drawRotarySlider (g, 0, 0, 60, 60, 0.5f, 0.0f, 5.0f, slider);
        f.lookAndFeel.drawLinearSlider (g, 0, 0, 60, 60, 30.0f, 0.0f, 60.0f, juce::Slider::LinearVertical, slider);
    }
    EXPECT_EQ (countNear (image, image.getBounds(), juce::Colours::transparentBlack, 0), 60 * 60);
}

TEST (LookAndFeelTests, ItemColoursFollowActiveAndHighlighted)
{
    LookFixture f;

    // Active: white text, no fill (the gutter at the left stays black).
    const auto plain = f.item ("Preset");
    saveArtifact (plain, "menu-item-active");
    EXPECT_GT (countNear (plain, plain.getBounds(), juce::Colours::white, 40), 10);
    // Pixel (8, 14) is in the left gutter, before the text, so it shows whether a fill was drawn
    // there.
    EXPECT_TRUE (near (plain.getPixelAt (8, itemHeight / 2), juce::Colours::black));

    // Active and highlighted: white at 0.8 over black (0xcc grey), black text on it.
    const auto lit = f.item ("Preset", true, true);
    saveArtifact (lit, "menu-item-highlighted");
    // 0.8 white composited over black gives 0.8 × 255 = 204, which is 0xcc on each channel.
    EXPECT_TRUE (near (lit.getPixelAt (8, itemHeight / 2), juce::Colour (0xffcccccc)));
    EXPECT_TRUE (near (lit.getPixelAt (0, 0), juce::Colours::black));   // outside the inner, rounded area
    // The region starts at x = 26, to the right of the gutter, where the black text sits on the
    // grey fill.
    EXPECT_GT (countNear (lit, { 26, 1, 100, 26 }, juce::Colours::black, 40), 10);
    // No near-white pixel anywhere shows that the text changed colour, and that the fill is darker
    // than white.
    EXPECT_EQ (countNear (lit, lit.getBounds(), juce::Colours::white, 20), 0);

    // Inactive, highlighted or not: theme colour at 0.85 brightness, never the fill.
    for (const bool highlighted : { false, true })
    {
        // Inactive items look the same whether highlighted or not: theme text on black, with no
        // fill.
        const auto disabled = f.item ("Oversampling", false, highlighted);
        saveArtifact (disabled, highlighted ? "menu-item-inactive-highlighted" : "menu-item-inactive");
        EXPECT_GT (countNear (disabled, disabled.getBounds(), f.theme (0.85f), 6), 5);
        EXPECT_EQ (countNear (disabled, disabled.getBounds(), juce::Colours::white, 40), 0);
        EXPECT_TRUE (near (disabled.getPixelAt (8, itemHeight / 2), juce::Colours::black));
    }
}

TEST (LookAndFeelTests, ThemeColourIsReadOnEveryCall)
{
    LookFixture f;
    f.setTheme (juce::Colours::blue);
    // The theme was changed after the fixture built its look-and-feel, so blue ink proves the
    // colour is read when drawing.
    const auto disabled = f.item ("Group", false);
    const auto blue = juce::Colours::blue.withBrightness (0.85f);
    EXPECT_GT (countNear (disabled, disabled.getBounds(), blue, 6), 5);
    // The red fixture theme must leave no trace at all.
    EXPECT_EQ (countReddish (disabled, disabled.getBounds()), 0);
}

TEST (LookAndFeelTests, TickIsAThemeDotCentredInTheGutter)
{
    LookFixture f;

    // Inner height 26: the gutter is round (26 / 1.3) = 20 wide; the dot is 0.4 x 20 = 8 across.
    struct Case { int width; int inset; };
    // Traced for width 49: inner 47, gutter min(20, 47 − 8) = 20, centre 1 + 4 + 10 = 15, dot 8
    // across. For width 8: inner 6, inset 0, gutter 6, centre 4, dot 2.4 across.
    const Case cases[] = { { 300, 5 }, { 49, 4 }, { 30, 3 }, { 8, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // Empty text and a ticked item, so the dot is the only thing drawn in red.
        const auto image = f.item ("", true, false, true, false, c.width);
        if (c.width == 300)
            saveArtifact (image, "menu-item-ticked");

        const int innerWidth = std::max (c.width - 2, 0);
        const int gutter = std::min (20, std::max (innerWidth - 2 * c.inset, 0));
        const float expectedCentre = 1.0f + (float) c.inset + (float) gutter / 2.0f;
        const float diameter = 0.4f * (float) std::min (gutter, 26);

        // Centre of the dot's colour, weighted by coverage.
        double sum = 0, weight = 0;
        for (int y = 0; y < itemHeight; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The background and the transparent parts have red 0, so only the dot adds
                // weight. The + 0.5 puts each sample at its pixel centre.
                sum += (x + 0.5) * p.getRed();
                weight += p.getRed();
            }

        ASSERT_GT (weight, 0.0);
        EXPECT_NEAR (sum / weight, expectedCentre, 0.25);
        // A dot under 4 px across is spread out by antialiasing, so its centre pixel may never
        // reach the full theme colour.
        if (diameter >= 4.0f)
        {
            EXPECT_TRUE (near (image.getPixelAt ((int) expectedCentre, itemHeight / 2), f.theme (0.85f), 6));
        }
    }
}

TEST (LookAndFeelTests, SeparatorIsAThinThemeLineInTheMiddle)
{
    LookFixture f;
    struct Case { int height; int row; };
    // For height 9: 9 / 2 − 0.5 = 4, row 4. For height 21: 10.5 − 0.5 = 10. For height 1: row 0.
    const Case cases[] = { { 9, 4 }, { 21, 10 }, { 1, 0 } };   // y + round (h / 2 - 1/2)

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const auto image = f.item ("ignored", true, false, false, false, 100, c.height, true);
        for (int y = 0; y < c.height; ++y)
        {
            // Tolerance 3 against the 0.4-brightness theme colour, so the line has to land fully
            // on one row. An antialiased line split across two rows would fail.
            const int onLine = countNear (image, { 0, y, 100, 1 }, f.theme (0.4f), 3);
            // In a 100 px item the line covers the 90 pixels from x = 5 to x = 94, and every other
            // row has none.
            EXPECT_EQ (onLine, y == c.row ? 90 : 0) << "row " << y;   // from x = 5 to 95
        }
    }
}

TEST (LookAndFeelTests, TextIsSplitAtTheFirstAtSign)
{
    LookFixture f;
    const int half = itemWidth / 2;
    // The item is split into two halves of 150 px, so the left-aligned name and the right-aligned
    // detail each fall in one half.
    const juce::Rectangle<int> left (0, 0, half, itemHeight), right (half, 0, itemWidth - half, itemHeight);

    // Name at the left in white, detail right-aligned in the theme colour.
    const auto split = f.item ("Name@Detail");
    saveArtifact (split, "menu-item-detail");
    EXPECT_GT (countNear (split, left, juce::Colours::white, 40), 10);
    // The name half must hold no theme-coloured ink.
    EXPECT_EQ (countReddish (split, left), 0);
    EXPECT_GT (countReddish (split, right), 10);
    EXPECT_EQ (countNear (split, right, juce::Colours::white, 40), 0);

    // Starting with '@': only the detail shows.
    const auto detailOnly = f.item ("@Detail");
    EXPECT_EQ (countNear (detailOnly, detailOnly.getBounds(), juce::Colours::white, 40), 0);
    EXPECT_GT (countReddish (detailOnly, right), 10);

    // A second '@' belongs to the detail: more of it than without.
    const auto twoAts = f.item ("Name@Detail@More");
    // The second '@' and "More" are drawn as detail text, so more red ink appears than for
    // "Detail" alone, and none of it moves into the name half.
    EXPECT_GT (countReddish (twoAts, twoAts.getBounds()), countReddish (split, split.getBounds()));
    EXPECT_EQ (countReddish (twoAts, left), 0);
}

TEST (LookAndFeelTests, SubmenuArrowSitsAtTheRightInTheTextColour)
{
    LookFixture f;
    // The last 20 px of the item. The wide tolerance of 80 lets antialiased arrow pixels count.
    const juce::Rectangle<int> rightEdge (itemWidth - 20, 0, 20, itemHeight);

    // Without a submenu, the short text "Folder" leaves this strip free of white.
    EXPECT_EQ (countNear (f.item ("Folder"), rightEdge, juce::Colours::white, 80), 0);
    const auto withArrow = f.item ("Folder", true, false, false, true);
    saveArtifact (withArrow, "menu-item-submenu");
    EXPECT_GT (countNear (withArrow, rightEdge, juce::Colours::white, 80), 3);
}

// The text height is 20 x scale, at most the inner height / 1.3.
TEST (LookAndFeelTests, ItemTextScalesAndIsLimitedByTheItemHeight)
{
    LookFixture f;
    const int atOne = inkRows (f.item ("HHHH"));
    // Enough rows for the ratio below to mean something, rather than being spoiled by one row of
    // rounding.
    ASSERT_GT (atOne, 8);

    f.setScale (0.5);
    EXPECT_NEAR ((double) inkRows (f.item ("HHHH")) / atOne, 0.5, 0.15);

    f.setScale (3.0);   // 60 px asked for, 20 allowed by the 28 px item
    // At scale 1 the text is already 20 px, which equals the cap of 26 / 1.3 = 20. So asking for
    // 60 still gives the same ink height, within one row.
    EXPECT_NEAR (inkRows (f.item ("HHHH")), atOne, 1);
}

struct ScaleCase { const char* name; juce::var stored; double expected; };

TEST (LookAndFeelTests, ScaleFromTheStateIsSanitised)
{
    // Numbers as a tree holds them, and texts as a restored project's XML brings them.
    const ScaleCase cases[] = {
        { "absent", juce::var(), 1.0 },
        { "2", 2.0, 2.0 },
        { "0.5", 0.5, 0.5 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 1.0 },
        { "infinity", std::numeric_limits<double>::infinity(), 1.0 },
        { "0", 0.0, 1.0 },
        { "-3", -3.0, 1.0 },
        { "0.01", 0.01, 0.25 },
        { "1e6", 1.0e6, 4.0 },
        { "text 2.5", "2.5", 2.5 },
        { "text nan", "nan", 1.0 },
        { "text -inf", "-inf", 1.0 },
        { "text not a number", "not a number", 1.0 },
        { "text 1e300", "1e300", 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh fixture for each case, so no scale carries over from one case to the next.
        LookFixture f;
        // A void var stands for a missing attribute, so nothing is stored.
        if (! c.stored.isVoid())
            f.setScale (c.stored);
        EXPECT_DOUBLE_EQ (f.lookAndFeel.getScale(), c.expected);
    }
}

TEST (LookAndFeelTests, UnusableScaleGivesTheSameTooltipAsScaleOne)
{
    const juce::Rectangle<int> parent (0, 0, 1280, 1024);
    LookFixture reference;
    // Reference bounds at the default scale of 1.
    const auto expected = reference.lookAndFeel.getTooltipBounds ("Band solo", { 100, 100 }, parent);

    for (const auto& bad : { juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var (-1.0), juce::var (0.0) })
    {
        // A new fixture for each bad value, so each one is checked against a clean state.
        LookFixture f;
        f.setScale (bad);
        EXPECT_EQ (f.lookAndFeel.getTooltipBounds ("Band solo", { 100, 100 }, parent), expected);
    }

    LookFixture huge, four;
    huge.setScale (1.0e9);
    four.setScale (4.0);
    // 1e9 is held to the upper limit, so it must match scale 4 exactly.
    EXPECT_EQ (huge.lookAndFeel.getTooltipBounds ("Band solo", { 100, 100 }, parent),
               four.lookAndFeel.getTooltipBounds ("Band solo", { 100, 100 }, parent));
}

TEST (LookAndFeelTests, TooltipOpensAwayFromTheNearestCorner)
{
    LookFixture f;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const juce::String tip = "Drag to move the crossover";

    const auto topLeft = f.lookAndFeel.getTooltipBounds (tip, { 100, 100 }, parent);
    // Near the top-left the box opens below and to the right of the point, offset by 24 and 6.
    EXPECT_EQ (topLeft.getPosition(), juce::Point<int> (100 + 24, 100 + 6));

    const auto bottomRight = f.lookAndFeel.getTooltipBounds (tip, { 900, 700 }, parent);
    // Near the bottom-right it opens above and to the left, with its right edge 12 px and its
    // bottom 6 px short of the point.
    EXPECT_EQ (bottomRight.getRight(), 900 - 12);
    EXPECT_EQ (bottomRight.getBottom(), 700 - 6);
    EXPECT_EQ (bottomRight.getWidth(), topLeft.getWidth());
    EXPECT_EQ (bottomRight.getHeight(), topLeft.getHeight());

    // Text of 26 px bold: taller than one line at 26, and padded by 12 and 28 at scale 1.
    EXPECT_GE (topLeft.getHeight(), 26 + 12);
    EXPECT_GT (topLeft.getWidth(), 28);

    // Twice the scale, about twice the size.
    f.setScale (2.0);
    const auto doubled = f.lookAndFeel.getTooltipBounds (tip, { 100, 100 }, parent);
    // Ratios are used because the padding and the text layout round to whole pixels.
    EXPECT_NEAR ((double) doubled.getWidth() / topLeft.getWidth(), 2.0, 0.15);
    EXPECT_NEAR ((double) doubled.getHeight() / topLeft.getHeight(), 2.0, 0.15);
}

TEST (LookAndFeelTests, LongTooltipsWrapWithinTheirWidthAndLargeOnesAreCutToTheParent)
{
    LookFixture f;
    const juce::Rectangle<int> parent (0, 0, 3000, 2000);
    const juce::String word = "crossover ";
    const auto oneLine = f.lookAndFeel.getTooltipBounds (word, { 10, 10 }, parent);
    const auto wrapped = f.lookAndFeel.getTooltipBounds (juce::String::repeatedString (word, 40), { 10, 10 }, parent);

    // Wrapping keeps the text within 800 px, plus 28 px of horizontal padding.
    EXPECT_LE (wrapped.getWidth(), 800 + 28);
    // oneLine − 12 is one line of text, so the 40 words must wrap onto at least three lines.
    EXPECT_GE (wrapped.getHeight(), 3 * (oneLine.getHeight() - 12));

    const juce::Rectangle<int> small (50, 60, 120, 30);
    const auto cut = f.lookAndFeel.getTooltipBounds (juce::String::repeatedString (word, 40), { 100, 70 }, small);
    // A tooltip larger than its parent is cut down to exactly the parent's bounds.
    EXPECT_EQ (cut, small);
}

TEST (LookAndFeelTests, TooltipIsBlackWithCentredText)
{
    LookFixture f;
    const juce::String tip = "Click to bypass";
    // Bounds come from getTooltipBounds, so the image is the size the tooltip would really get.
    const auto bounds = f.lookAndFeel.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 1000, 1000 });

    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g (image);
        f.lookAndFeel.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
    }
    saveArtifact (image, "tooltip");

    const int w = image.getWidth(), h = image.getHeight();
    // Exact equality: every corner is opaque black, so the background is not rounded or
    // transparent.
    for (const auto corner : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), juce::Colours::black);

    // The text is light on black and centred: its ink is balanced around the middle.
    double sum = 0, weight = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Brightness weights the text, because black background pixels add nothing.
            const float b = image.getPixelAt (x, y).getBrightness();
            sum += (x + 0.5) * b;
            weight += b;
        }
    // At least 50 units of brightness, so the centroid comes from real text and not from a few
    // stray pixels.
    ASSERT_GT (weight, 50.0);
    // The centroid must lie within 8% of the width from the middle.
    EXPECT_NEAR (sum / weight, w / 2.0, w * 0.08);
}

TEST (LookAndFeelTests, MenuOfSeveralItemsIsDrawn)
{
    LookFixture f;

    // Each item as the menu would draw it, stacked into one picture to look at.
    juce::Image image (juce::Image::ARGB, 320, 3 * 28, true);
    {
        juce::Graphics g (image);
        f.lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 320, 3 * 28, juce::PopupMenu::Options());
        // Highlighted, ticked, active, with the detail "2x" after the '@'.
        f.lookAndFeel.drawPopupMenuItem (g, { 0, 0, 320, 28 }, false, true, true, true, false, "Oversampling@2x", {}, nullptr, nullptr);
        // A separator with no text.
        f.lookAndFeel.drawPopupMenuItem (g, { 0, 28, 320, 28 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        // An inactive item with a submenu arrow, drawn in the theme colour.
        f.lookAndFeel.drawPopupMenuItem (g, { 0, 56, 320, 28 }, false, false, false, false, true, "Limiter", {}, nullptr, nullptr);
    }
    saveArtifact (image, "menu");
    EXPECT_GT (countReddish (image, { 160, 0, 160, 28 }), 10);           // the detail "2x"
    // More than 300 pixels, about one full-width row of separator in the 320 px item.
    EXPECT_GT (countNear (image, { 0, 28, 320, 28 }, f.theme (0.4f)), 300);   // the separator
    EXPECT_GT (countReddish (image, { 0, 56, 320, 28 }), 10);            // the inactive item
}

} // namespace
} // namespace vyx::test
