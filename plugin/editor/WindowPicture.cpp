#include "WindowPicture.h"

WindowGrid WindowGrid::find (juce::Graphics& g, const juce::Component& component)
{
    auto& context = g.getInternalContext();
    if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context) == nullptr)
        return {};

    // The component's pixels in its window's top-level component, through each parent's
    // position and transform, composed as the framework composes them when it paints.
    auto toWindow = juce::AffineTransform();
    bool transformed = false;
    const auto* c = &component;
    for (; c->getParentComponent() != nullptr; c = c->getParentComponent())
    {
        toWindow = toWindow.translated (c->getPosition()).followedBy (c->getTransform());
        transformed = transformed || c->isTransformed();
    }

    const float componentScale = toWindow.mat00;
    if (c->isTransformed() || toWindow.mat01 != 0.0f || toWindow.mat10 != 0.0f
        || ! (componentScale > 0.0f) || toWindow.mat11 != componentScale)
        return {};

    // What the context scales by beyond the components is the window's own scale (its
    // screen's). The renderer keeps a transformed context apart from one that only moves by
    // whole pixels even where the two scales cancel out, so that case is left in place.
    const float physical = context.getPhysicalPixelScaleFactor();
    if (! (physical > 0.0f) || (physical == 1.0f && transformed))
        return {};

    float windowScale = physical / componentScale;
    if (std::abs (windowScale - std::round (windowScale)) < 1.0e-4f)
        windowScale = std::round (windowScale);

    WindowGrid grid;
    grid.scale = physical;
    grid.origin = { toWindow.getTranslationX() * windowScale, toWindow.getTranslationY() * windowScale };
    if (grid.origin.x < 0.0f || grid.origin.y < 0.0f)
        return {};

    return grid;
}

void WindowGrid::prepare (juce::Graphics& g) const
{
    // As a repaint of the whole window transforms it: the window's and the components'
    // scales, and the component's place in the window, in physical pixels.
    g.addTransform (getTransform());
}

void WindowGrid::copy (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area) const
{
    if (area.isEmpty())
        return;

    // The context's transform and this one together are a move by whole physical pixels, so
    // the renderer copies the pixels as they are. It copies only a move that lies within an
    // eighth of a pixel above a whole number; at a scale that is not a power of two the two
    // transforms may cancel a hair short of one, hence the 1/64 pixel. Nothing outside the
    // area is read.
    constexpr float nudge = 1.0f / 64.0f;
    const juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (area);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, juce::AffineTransform::translation (nudge - origin.x, nudge - origin.y)
                                       .scaled (1.0f / scale));
}

//==============================================================================
namespace
{
    /** Wider than the one column in which the renderer's rounding depends on where it stops. */
    constexpr int marginPixels = 2;
} // namespace

void WindowPainter::widen (const juce::RectangleList<int>& area, juce::Rectangle<int> bounds, const WindowGrid& grid,
                           juce::Rectangle<int> imageBounds)
{
    drawn.clear();
    for (const auto& r : area)
        drawn.add (r.expanded (marginPixels).getIntersection (bounds));

    // Whatever physical pixel the area touches is drawn anew; the rest of what is drawn is
    // the margin.
    margin.clear();
    for (const auto& r : drawn)
        margin.add (grid.toPhysical (r));
    for (const auto& r : area)
        margin.subtract (grid.toPhysical (r));
    margin.clipTo (imageBounds);
}

void WindowPainter::keepMargin (const juce::Image& image)
{
    size_t needed = 0;
    for (const auto& r : margin)
        needed += (size_t) r.getWidth() * (size_t) r.getHeight() * 4;
    if (needed > keptSize)
    {
        kept.allocate (needed, false);
        keptSize = needed;
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    auto* out = kept.get();
    for (const auto& r : margin)
    {
        const auto rowBytes = (size_t) r.getWidth() * (size_t) data.pixelStride;
        for (int y = r.getY(); y < r.getBottom(); ++y, out += rowBytes)
            std::memcpy (out, data.getPixelPointer (r.getX(), y), rowBytes);
    }
}

void WindowPainter::restoreMargin (juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const auto* in = kept.get();
    for (const auto& r : margin)
    {
        const auto rowBytes = (size_t) r.getWidth() * (size_t) data.pixelStride;
        for (int y = r.getY(); y < r.getBottom(); ++y, in += rowBytes)
            std::memcpy (data.getPixelPointer (r.getX(), y), in, rowBytes);
    }
}

//==============================================================================
WindowPicture::WindowPicture (juce::Component& c) : component (c)
{
    invalidateAll();
}

void WindowPicture::paint (juce::Graphics& g)
{
    const auto found = WindowGrid::find (g, component);
    drawnInPlace = ! found.isValid();

    if (drawnInPlace)
    {
        releaseResources();
        component.paintEntireComponent (g, false);
        invalid.clear();
        return;
    }

    const auto bounds = component.getLocalBounds();
    const auto pixels = found.toPhysical (bounds);
    if (pixels.isEmpty())
        return;

    if (found != grid || image.getWidth() != pixels.getRight() || image.getHeight() != pixels.getBottom())
    {
        // Only the component's part of the window's area is ever drawn or read. The window is
        // opaque: colours alone are kept, which the renderer copies straight.
        image = juce::Image (juce::Image::RGB, pixels.getRight(), pixels.getBottom(), false, juce::SoftwareImageType());
        grid = found;
        invalid.clear();
        invalid.add (bounds);
    }

    if (! invalid.isEmpty())
    {
        // What a component asks to repaint while it is being drawn is for the next paint.
        drawing.swapWith (invalid);
        invalid.clear();
        painter.draw (image, grid, drawing, bounds, [this] (juce::Graphics& g2)
        {
            component.paintEntireComponent (g2, false);
        });
    }

    grid.copy (g, image, g.getClipBounds().getIntersection (bounds));
}

bool WindowPicture::invalidateAll()
{
    invalid.clear();
    invalid.add (component.getLocalBounds());
    repaintRequested = true;
    return true;
}

bool WindowPicture::invalidate (const juce::Rectangle<int>& area)
{
    invalid.add (area.getIntersection (component.getLocalBounds()));
    repaintRequested = true;
    return true;
}

void WindowPicture::releaseResources()
{
    image = {};
    grid = {};
    invalid.clear();
    invalid.add (component.getLocalBounds());
}

bool WindowPicture::needsWholeRepaints() const
{
    // A component on the desktop paints itself in place: its cached image is never asked to.
    return drawnInPlace || component.isOnDesktop();
}

bool WindowPicture::takeRepaintRequests() noexcept
{
    return std::exchange (repaintRequested, false);
}
