/*
 * Opens the plug-in's editor in a desktop window on the X display, waits until the window has the
 * size asked for and shows more than one colour, reads its pixels back from the X server and
 * writes them as a PNG. The screenshot handler drives this: it checks the arguments, loads the
 * bundle, creates the editor, then polls the message loop. findPluginWindow walks the window tree
 * under the editor's native window to pick the window to read, and capture converts the server's
 * image through the visual's colour masks. capturePluginWindow offers the same find-and-capture
 * for an editor already on screen, with no waiting.
 */
#include "Screenshot.h"
#include "PluginHost.h"

#include <optional>
#include <ostream>

// Xlib comes after the framework: its macros (None, Bool, Status, KeyPress...) would clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vyx::host
{

namespace
{
    // Upper bound for each of WIDTH and HEIGHT; the usage error quotes it.
    constexpr int maxDimension = 8192;
    // Total time allowed for the window to take its size and paint; the error message gives it in
    // whole seconds (15).
    constexpr int settleTimeoutMs = 15000;

    // Only plain digits, at most five of them, are accepted, so signs, decimals and inner spaces
    // are rejected and getIntValue cannot overflow; "0800" gives 800, while "9000" and "0" give
    // nothing.
    std::optional<int> parseDimension (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 5)
            return {};
        const int value = trimmed.getIntValue();
        if (value < 1 || value > maxDimension)
            return {};
        return value;
    }

    /** One connection to the X server, for reading windows back. */
    class XConnection
    {
    public:
        // XOpenDisplay with a null name uses the DISPLAY environment variable; display stays null
        // on failure and every caller checks it.
        XConnection() : display (XOpenDisplay (nullptr)) {}
        ~XConnection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        // Not copyable, so the display is closed exactly once, by the destructor.
        XConnection (const XConnection&) = delete;
        XConnection& operator= (const XConnection&) = delete;

        Display* display;
    };

    struct WindowInfo
    {
        ::Window window = 0;
        int width = 0, height = 0;
    };

    // Yields nothing when the attributes cannot be read or the window is not viewable, and for
    // InputOnly windows, which have no pixels to read back.
    std::optional<WindowInfo> describe (Display* display, ::Window window)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return {};
        if (attributes.map_state != IsViewable || attributes.c_class != InputOutput)
            return {};
        return WindowInfo { window, attributes.width, attributes.height };
    }

    /** The plug-in's window: the largest viewable window inside the host's window (the
        plug-in's editor fills the frame the host embeds it in); the host's window itself when
        it has none. */
    std::optional<WindowInfo> findPluginWindow (Display* display, ::Window hostWindow)
    {
        // Starts from the host's own window, which is what is returned when no viewable descendant
        // is found; it is empty if the host window itself is not viewable.
        auto best = describe (display, hostWindow);
        // Depth-first walk with an explicit stack; only viewable children are pushed, so nothing
        // below an unmapped window is searched.
        std::vector<::Window> pending { hostWindow };
        bool foundChild = false;

        while (! pending.empty())
        {
            const auto parent = pending.back();
            pending.pop_back();

            ::Window root = 0, parentOfParent = 0, *children = nullptr;
            unsigned int count = 0;
            // A window that vanished since it was listed is skipped.
            if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
                continue;

            for (unsigned int i = 0; i < count; ++i)
            {
                if (auto info = describe (display, children[i]))
                {
                    // Deeper windows of equal size win: they are the plug-in's own.
                    if (! foundChild || (long) info->width * info->height >= (long) best->width * best->height)
                    {
                        // The first viewable child replaces the host window whatever its size;
                        // after that a child wins when its area is at least the best so far, e.g.
                        // an 800x600 child inside an 800x600 child replaces it.
                        best = info;
                        foundChild = true;
                    }
                    pending.push_back (children[i]);
                }
            }

            // XQueryTree allocates the child list; it is freed for every parent visited.
            if (children != nullptr)
                XFree (children);
        }
        return best;
    }

    // Counts the trailing zero bits of a colour mask, e.g. 0x00ff00 gives 8; a zero mask gives 0.
    int shiftOf (unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }

    /** What the X server shows of a window, as an opaque image; invalid on failure. */
    juce::Image capture (Display* display, const WindowInfo& info)
    {
        // Flushes pending requests first so the image reflects drawing already sent to the server.
        XSync (display, False);
        XImage* pixels = XGetImage (display, info.window, 0, 0, (unsigned int) info.width,
                                    (unsigned int) info.height, AllPlanes, ZPixmap);
        // XGetImage returns null when the server cannot supply the image; the caller gets an
        // invalid Image.
        if (pixels == nullptr)
            return {};

        const int redShift = shiftOf (pixels->red_mask), greenShift = shiftOf (pixels->green_mask),
                  blueShift = shiftOf (pixels->blue_mask);
        // Scales a masked field to 0..255: for a 5-bit red mask 0xf800, shift is 11 and maximum
        // 31, so a field of 31 gives 255 and 16 gives 16*255/31 = 131.
        const auto channel = [] (unsigned long pixel, unsigned long mask, int shift)
        {
            const auto maximum = mask >> shift;
            return (juce::uint8) (maximum == 0 ? 0 : ((pixel & mask) >> shift) * 255 / maximum);
        };

        // RGB has no alpha, which makes the result opaque; no clearing is needed since every pixel
        // is written.
        juce::Image image (juce::Image::RGB, info.width, info.height, false);
        {
            // BitmapData lives in its own scope so its writes land in the image before the XImage
            // is destroyed and the image returned.
            juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < info.height; ++y)
                for (int x = 0; x < info.width; ++x)
                {
                    // XGetPixel handles whatever depth and byte order the server used.
                    const auto pixel = XGetPixel (pixels, x, y);
                    out.setPixelColour (x, y, juce::Colour (channel (pixel, pixels->red_mask, redShift),
                                                            channel (pixel, pixels->green_mask, greenShift),
                                                            channel (pixel, pixels->blue_mask, blueShift)));
                }
        }
        XDestroyImage (pixels);
        return image;
    }

    bool hasPainted (const juce::Image& image)
    {
        // The editor's background is black; its panels are not. A window that has not been
        // painted yet is all one colour.
        const auto first = image.getPixelAt (0, 0);
        // Samples every third pixel on both axes and stops at the first that differs from the
        // top-left one.
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                if (image.getPixelAt (x, y) != first)
                    return true;
        return false;
    }

    // Writes to a temporary file beside the target and swaps it in only at the end; on any throw
    // the temporary is deleted and an existing target stays as it was.
    void writePng (const juce::Image& image, const juce::File& file)
    {
        juce::TemporaryFile temporary (file);
        {
            // The stream is closed by the end of this scope before the temporary replaces the
            // target.
            juce::FileOutputStream stream (temporary.getFile());
            if (! stream.openedOk())
                throw CommandError { "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage() };
            if (! juce::PNGImageFormat().writeImageToStream (image, stream))
                throw CommandError { "cannot encode " + file.getFullPathName() };
            stream.flush();
            if (stream.getStatus().failed())
                throw CommandError { "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage() };
        }
        if (! temporary.overwriteTargetFileWithTemporary())
            throw CommandError { "cannot write " + file.getFullPathName() };
    }

    // The error stream is unused; failures are thrown as UsageError or CommandError.
    int screenshot (const Arguments& arguments, std::ostream& out, std::ostream&)
    {
        checkPositionalCount (arguments, { 1, 3 }, "an output file and an optional size (WIDTH HEIGHT)");
        const auto& words = arguments.positional;

        std::optional<int> width, height;
        // With three words both sizes must parse, and the message quotes both as given.
        if (words.size() == 3)
        {
            width = parseDimension (words[1]);
            height = parseDimension (words[2]);
            if (! width || ! height)
                throw UsageError { "the size must be two whole numbers from 1 to " + juce::String (maxDimension)
                                   + ", not " + words[1] + " x " + words[2] };
        }

        // The output folder is checked before the display is opened or the bundle loaded, so this
        // error comes quickly.
        const auto file = fileArgument (words[0]);
        if (! file.getParentDirectory().isDirectory())
            throw CommandError { "cannot write " + file.getFullPathName() + ": no such folder" };

        XConnection x;
        if (x.display == nullptr)
            throw CommandError { "cannot open the X display (is DISPLAY set?)" };

        auto plugin = loadBundle (arguments.getBundle(), 48000.0, 512);

        auto editor = createEditor (*plugin);
        if (editor == nullptr)
            throw CommandError { "the plug-in opened no editor" };

        // The pointer goes to the far corner of the screen, away from the window, so that no
        // hover highlight depends on where it happened to rest.
        const auto root = DefaultRootWindow (x.display);
        // XWarpPointer moves the pointer to the screen's bottom-right pixel.
        XWarpPointer (x.display, 0, root, 0, 0, 0, 0,
                      DisplayWidth (x.display, DefaultScreen (x.display)) - 1,
                      DisplayHeight (x.display, DefaultScreen (x.display)) - 1);
        XSync (x.display, False);

        editor->setOpaque (true);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (20, 20);
        editor->setVisible (true);
        // The size is set after the window is shown; the loop below applies it again if it is
        // undone.
        if (width && height)
            editor->setSize (*width, *height);

        auto* peer = editor->getPeer();
        if (peer == nullptr)
            throw CommandError { "cannot open a window" };
        // On this platform the peer's native handle is the X window id.
        const auto hostWindow = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        // Wait until the plug-in's window has the editor's size and has painted, then give it
        // a few more frames so that what is captured is a settled picture.
        juce::Image picture;
        std::optional<WindowInfo> window;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) settleTimeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            // Each pass runs the message loop for 50 ms so the editor can lay out and paint.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            // The window manager's late answer to the window's first size can set the editor
            // back to it: the size asked for is given again until the window keeps it.
            if (width && height && (editor->getWidth() != *width || editor->getHeight() != *height))
            {
                editor->setSize (*width, *height);
                continue;
            }
            // The window read back must match the editor's size exactly, e.g. 800x600 for an
            // 800x600 editor, so a window caught mid-resize is not captured.
            window = findPluginWindow (x.display, hostWindow);
            if (window && window->width == editor->getWidth() && window->height == editor->getHeight())
            {
                picture = capture (x.display, *window);
                if (picture.isValid() && hasPainted (picture))
                    break;
            }
            // Reached only on a pass that did not break, so an unpainted capture never survives
            // past the deadline and the check below fails.
            picture = {};
        }
        // A valid picture means the loop broke after setting window, so window holds a value
        // below.
        if (! picture.isValid())
            throw CommandError { "the plug-in's window did not paint within " + juce::String (settleTimeoutMs / 1000) + " s" };

        // The settled picture is a second capture taken 300 ms later, of the same window found in
        // the loop.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        picture = capture (x.display, *window);
        if (! picture.isValid())
            throw CommandError { "cannot read the plug-in's window back from the X server" };

        writePng (picture, file);
        out << "wrote " << file.getFullPathName() << " (" << picture.getWidth() << " x " << picture.getHeight() << ")" << std::endl;

        // The editor is destroyed before the processor it belongs to.
        editor.reset();
        plugin.reset();
        return 0;
    }
} // namespace

// Returns an invalid image when the editor has no peer, the display cannot be opened or no
// viewable window is found; it opens a fresh connection on each call and does not wait for
// painting.
juce::Image capturePluginWindow (juce::Component& hostEditor)
{
    auto* peer = hostEditor.getPeer();
    XConnection x;
    if (peer == nullptr || x.display == nullptr)
        return {};

    const auto window = findPluginWindow (x.display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
    return window ? capture (x.display, *window) : juce::Image();
}

const Command& getScreenshotCommand()
{
    // Built once, on the first call, and shared by every later call.
    static const Command command {
        "screenshot",
        "OUT.png [WIDTH HEIGHT]",
        "write a PNG of the plug-in's window",
        "Opens the plug-in's editor in a window on the X display (a window manager must run), at\n"
        "its own size or at WIDTH x HEIGHT pixels, and writes a PNG of what the plug-in's window\n"
        "shows.",
        {},
        screenshot,
    };
    return command;
}

} // namespace vyx::host
