// Reads the pointer's shape from the X server, for the end-to-end test of pointer shapes.
//
//   xcursor shape        prints a fingerprint of the shape the pointer shows now
//   xcursor font NAME    prints the fingerprint of the system's font cursor NAME (hand2,
//                        crosshair, circle, left_ptr, ...), shown for a moment in a window of
//                        its own under the pointer
//
// A fingerprint is the size, the hot spot and a hash of the pixels, so two shapes compare equal
// exactly when they look the same.

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "xcursor: %s\n", message.c_str());
    std::exit(2);
}

std::string Fingerprint(Display* display)
{
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image)
        Fail("no cursor image");
    unsigned long long hash = 1469598103934665603ull;
    for (int i = 0; i < image->width * image->height; ++i) {
        hash ^= (unsigned long long)(image->pixels[i] & 0xFFFFFFFFul);
        hash *= 1099511628211ull;
    }
    char out[96];
    std::snprintf(out, sizeof out, "%dx%d@%d,%d:%016llx", image->width, image->height, image->xhot, image->yhot, hash);
    XFree(image);
    return out;
}

struct TFontName { const char* Name; unsigned Shape; };
const TFontName Fonts[] = {{"hand2", XC_hand2}, {"crosshair", XC_crosshair}, {"cross", XC_cross},
                           {"circle", XC_circle}, {"left_ptr", XC_left_ptr}, {"watch", XC_watch},
                           {"fleur", XC_fleur}, {"X_cursor", XC_X_cursor}};

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        Fail("cannot open the display");
    int event, error;
    if (!XFixesQueryExtension(display, &event, &error))
        Fail("the X server has no XFIXES extension");
    if (argc == 2 && std::strcmp(argv[1], "shape") == 0) {
        std::printf("%s\n", Fingerprint(display).c_str());
    } else if (argc == 3 && std::strcmp(argv[1], "font") == 0) {
        unsigned shape = ~0u;
        for (auto& f : Fonts)
            if (std::strcmp(f.Name, argv[2]) == 0)
                shape = f.Shape;
        if (shape == ~0u)
            Fail(std::string("unknown font cursor ") + argv[2]);
        // A window over the whole screen, above everything, showing the font cursor.
        int screen = DefaultScreen(display);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.cursor = XCreateFontCursor(display, shape);
        Window w = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(DisplayWidth(display, screen)),
                                 unsigned(DisplayHeight(display, screen)), 0, CopyFromParent, InputOnly, CopyFromParent,
                                 CWOverrideRedirect | CWCursor, &attrs);
        XMapRaised(display, w);
        XSync(display, False);
        std::string found;
        for (int i = 0; i < 40; ++i) { // the server shows it once the window is mapped
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            found = Fingerprint(display);
            if (i > 2)
                break;
        }
        XDestroyWindow(display, w);
        XFreeCursor(display, attrs.cursor);
        XSync(display, False);
        std::printf("%s\n", found.c_str());
    } else {
        std::fprintf(stderr, "usage: xcursor shape | xcursor font NAME\n");
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
