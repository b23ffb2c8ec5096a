#pragma once

#include <cvx_core/cvx_core.h>

/** Where a component's pixels lie when its window is painted whole: the physical pixels per
    component pixel, and where the component's origin falls among the window's physical pixels.
    The framework's software renderer rounds the edges of shapes from their position in the
    window, so a component drawn into an image of the window's pixels with this mapping, and
    copied back, looks exactly as it does drawn in place by a repaint of the whole window. At a
    scale that is not a whole number (a host's content scale of 1.5, say) component pixels
    straddle physical ones; the image still holds the window's own pixels, so nothing is
    resampled. Message thread. */
struct WindowGrid
{
    /** The grid on which a context paints a component. Not valid (scale 0) when the context is
        not the software renderer, when the component or a parent of it is rotated, skewed or
        stretched unevenly, or when the component starts left of or above its window: then
        only drawing in place gives the window's pixels. A uniform scale, such as the one the
        plug-in's wrapper gives the editor for a host's content scale, is part of the grid. */
    static WindowGrid find (juce::Graphics& g, const juce::Component& component);

    bool isValid() const noexcept { return scale > 0.0f; }

    /** The physical pixels an area given in the component's pixels covers, counted from the
        window's origin: every pixel that any part of the area touches, as the renderer clips
        to it. */
    juce::Rectangle<int> toPhysical (juce::Rectangle<int> area) const noexcept
    {
        return area.transformedBy (getTransform());
    }

    /** Component pixels to the window's physical pixels. */
    juce::AffineTransform getTransform() const noexcept
    {
        return { scale, 0.0f, origin.x, 0.0f, scale, origin.y };
    }

    /** Sets up a context on an image of the window's physical pixels so that it draws the
        component, in the component's own coordinates, where the window has it. */
    void prepare (juce::Graphics& g) const;

    /** Copies, pixel for pixel, the part of such an image that shows the area (component
        coordinates), into a context that paints the component on this grid. */
    void copy (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area) const;

    bool operator== (const WindowGrid& other) const noexcept { return scale == other.scale && origin == other.origin; }
    bool operator!= (const WindowGrid& other) const noexcept { return ! operator== (other); }

    float scale = 0.0f;
    juce::Point<float> origin;   // physical pixels
};

/** Draws parts of a component into an image of its window's pixels (see WindowGrid) so that
    they come out as a repaint of the whole window draws them. The renderer rounds a shape that
    crosses the right edge of the area it draws into a little differently in that edge's last
    column; so each part is drawn with a margin around it (within the component's bounds, as a
    parent clips it), and the margin's pixels are put back afterwards. The margin is counted in
    physical pixels: at a scale that is not a whole number, a physical pixel on the edge of a
    part also shows the part, and is drawn anew, not put back. Keeps its buffers between
    calls. Message thread. */
class WindowPainter
{
public:
    /** Draws the component's pixels of area (component coordinates) into image: paint draws the
        component into the context it is given, in the component's coordinates. */
    template <typename PaintFunction>
    void draw (juce::Image& image, const WindowGrid& grid, const juce::RectangleList<int>& area,
               juce::Rectangle<int> bounds, PaintFunction&& paint)
    {
        widen (area, bounds, grid, image.getBounds());
        keepMargin (image);
        {
            juce::Graphics g (image);
            grid.prepare (g);
            g.reduceClipRegion (drawn);
            paint (g);
        }
        restoreMargin (image);
    }

private:
    void widen (const juce::RectangleList<int>& area, juce::Rectangle<int> bounds, const WindowGrid& grid,
                juce::Rectangle<int> imageBounds);
    void keepMargin (const juce::Image& image);
    void restoreMargin (juce::Image& image);

    juce::RectangleList<int> drawn;    // component pixels
    juce::RectangleList<int> margin;   // physical pixels
    juce::HeapBlock<juce::uint8> kept;
    size_t keptSize = 0;
};

/** The picture of a whole component, kept in an image on its window's grid: what was asked to
    be repainted is drawn into the image, and the window gets its pixels from there. So a part
    of the window painted on its own looks exactly as it does when the whole window is painted,
    whatever part the window happens to repaint. Where no grid exists (see WindowGrid) the
    component is drawn in place, and needsWholeRepaints tells its owner to repaint it whole
    whenever anything in it changed. Message thread. */
class WindowPicture : public juce::CachedComponentImage
{
public:
    explicit WindowPicture (juce::Component& component);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** True when the component is drawn in place (its own window, or no grid at its last
        paint): a part of it painted on its own may then differ in a few edge pixels from the
        same part in a repaint of the whole window. */
    bool needsWholeRepaints() const;

    /** Whether a repaint was asked for since the last call. */
    bool takeRepaintRequests() noexcept;

private:
    juce::Component& component;
    juce::Image image;           // the window's pixels; only the component's part is used
    WindowGrid grid;             // the grid the image was drawn on
    WindowPainter painter;
    juce::RectangleList<int> invalid, drawing;
    bool drawnInPlace = false;
    bool repaintRequested = false;
};
