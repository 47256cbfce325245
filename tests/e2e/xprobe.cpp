// The few things the end-to-end script needs from the X server that the stock command-line
// tools don't do: ask a window to close as a window manager does, compare what a window
// shows with a bitmap file, and save what it shows as a PNG.
//
//   xprobe close WINDOW
//   xprobe match WINDOW X Y FILE.bmp...   prints, per file, how many pixels differ
//   xprobe masked WINDOW MX MY MW MH X Y FILE.bmp...
//                          as match, leaving out the pixels in the rectangle (MX, MY, MW, MH):
//                          where a compositor draws its own pointer into the picture
//   xprobe count WINDOW X Y W H RRGGBB
//                          prints how many pixels of the rectangle show the colour
//   xprobe shot WINDOW FILE.png
//   xprobe scaled WINDOW X Y SCALE [-t] FILE.bmp...
//                          the window drawn at SCALE device pixels per pixel: prints, per file,
//                          how many device pixels differ from the bitmap scaled as nearest
//                          neighbour, and how many show a colour the bitmap does not have; with
//                          -t the bitmap's bottom-left colour is see-through and shows the colour
//                          of the window's top-left device pixel
//   xprobe blocks WINDOW X Y W H K
//                          prints how many K x K blocks of the window's device pixels, from the
//                          device point (X, Y) on, are not of one colour
//
// WINDOW is an X window id, decimal or 0x-hex, as xdotool and xwininfo print it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct Image {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels; // 0xRRGGBB, rows top to bottom
    std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
};

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "xprobe: %s\n", message.c_str());
    std::exit(2);
}

Display* Open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        Fail("cannot open the display");
    return display;
}

Window ParseWindow(const char* text)
{
    char* end = nullptr;
    unsigned long id = std::strtoul(text, &end, 0);
    if (!end || *end || id == 0)
        Fail(std::string("not a window id: ") + text);
    return Window(id);
}

int ParseInt(const char* text)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end)
        Fail(std::string("not a number: ") + text);
    return int(v);
}

unsigned Channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    return unsigned(value * 255 / max);
}

// What the window shows in the given rectangle of its own coordinates.
Image Grab(Display* display, Window window, int x, int y, int width, int height)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        Fail("no such window");
    if (width <= 0 || height <= 0) {
        width = attributes.width;
        height = attributes.height;
    }
    if (x < 0 || y < 0 || x + width > attributes.width || y + height > attributes.height)
        Fail("the rectangle does not lie inside the window");
    XImage* ximage = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!ximage)
        Fail("cannot read the window's pixels (is it mapped?)");
    Image image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            unsigned long p = XGetPixel(ximage, col, row);
            image.Pixels[std::size_t(row) * std::size_t(width) + std::size_t(col)] =
                (Channel(p, ximage->red_mask) << 16) | (Channel(p, ximage->green_mask) << 8) |
                Channel(p, ximage->blue_mask);
        }
    XDestroyImage(ximage);
    return image;
}

std::uint32_t Le(const std::vector<unsigned char>& b, std::size_t at, int bytes)
{
    if (at + std::size_t(bytes) > b.size())
        Fail("the bitmap file is cut short");
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + std::size_t(i)];
    return v;
}

// An uncompressed Windows bitmap file of 8 or 24 bits per pixel, as the resources are.
Image LoadBmp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(std::string("cannot read ") + path);
    std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        Fail(std::string("not a bitmap file: ") + path);
    std::uint32_t offset = Le(b, 10, 4);
    std::uint32_t headerSize = Le(b, 14, 4);
    auto width = std::int32_t(Le(b, 18, 4));
    auto height = std::int32_t(Le(b, 22, 4));
    std::uint32_t bits = Le(b, 28, 2);
    std::uint32_t compression = Le(b, 30, 4);
    std::uint32_t colours = Le(b, 46, 4);
    if (compression != 0 || (bits != 8 && bits != 24) || width <= 0 || height == 0)
        Fail(std::string("unsupported bitmap file: ") + path);
    bool bottomUp = height > 0;
    if (!bottomUp)
        height = -height;
    if (bits == 8 && colours == 0)
        colours = 256;
    std::size_t palette = 14 + headerSize;
    std::size_t stride = (std::size_t(width) * bits / 8 + 3) & ~std::size_t(3);
    Image image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        std::size_t line = offset + std::size_t(bottomUp ? height - 1 - row : row) * stride;
        for (int col = 0; col < width; ++col) {
            std::uint32_t rgb;
            if (bits == 8) {
                std::uint32_t index = Le(b, line + std::size_t(col), 1);
                if (index >= colours)
                    Fail(std::string("colour index outside the palette in ") + path);
                rgb = Le(b, palette + index * 4, 3); // stored blue, green, red
            } else {
                rgb = Le(b, line + std::size_t(col) * 3, 3);
            }
            image.Pixels[std::size_t(row) * std::size_t(width) + std::size_t(col)] = rgb & 0xFFFFFF;
        }
    }
    return image;
}

void PutBe(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xFF));
}

void Chunk(std::string& png, const char* type, const std::string& data)
{
    PutBe(png, std::uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBe(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

void SavePng(const Image& image, const char* path)
{
    std::string raw;
    raw.reserve(std::size_t(image.Height) * (std::size_t(image.Width) * 3 + 1));
    for (int y = 0; y < image.Height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < image.Width; ++x) {
            std::uint32_t p = image.At(x, y);
            raw.push_back(char(p >> 16));
            raw.push_back(char(p >> 8));
            raw.push_back(char(p));
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        Fail("cannot compress the image");
    packed.resize(packedSize);
    std::string header;
    PutBe(header, std::uint32_t(image.Width));
    PutBe(header, std::uint32_t(image.Height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out.write(png.data(), std::streamsize(png.size()));
    if (!out)
        Fail(std::string("cannot write ") + path);
}

// A window manager asks a client to close a window with this message (ICCCM 4.2.8.1).
void Close(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event))
        Fail("cannot send the close message");
    XSync(display, False);
}

double ParseScale(const char* text)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!end || *end || !(v >= 1 && v <= 8))
        Fail(std::string("not a scale from 1 to 8: ") + text);
    return v;
}

// Nearest neighbour as Qt's raster engine scales an image: a device pixel belongs to the image
// when its top-left corner lies inside the scaled image, and takes the bitmap pixel under that
// corner. At an integer scale k this makes every bitmap pixel a k x k block.
int DeviceEdge(int logical, double scale) { return int(std::ceil(logical * scale - 1e-9)); }
int SourceIndex(int device, int logicalOrigin, double scale) { return int(std::floor(device / scale + 1e-9)) - logicalOrigin; }

// Compares what the window shows of a bitmap drawn at logical (x, y) with the bitmap so scaled.
void CompareScaled(Display* display, Window window, int x, int y, double scale, bool seeThrough, const Image& bitmap)
{
    int x0 = DeviceEdge(x, scale), x1 = DeviceEdge(x + bitmap.Width, scale);
    int y0 = DeviceEdge(y, scale), y1 = DeviceEdge(y + bitmap.Height, scale);
    Image expected = bitmap;
    if (seeThrough) {
        std::uint32_t through = bitmap.At(0, bitmap.Height - 1);
        std::uint32_t face = Grab(display, window, 0, 0, 1, 1).At(0, 0);
        for (std::uint32_t& p : expected.Pixels)
            if (p == through)
                p = face;
    }
    Image shown = Grab(display, window, x0, y0, x1 - x0, y1 - y0);
    std::set<std::uint32_t> own(expected.Pixels.begin(), expected.Pixels.end());
    long differ = 0, foreign = 0;
    for (int dy = y0; dy < y1; ++dy)
        for (int dx = x0; dx < x1; ++dx) {
            int sx = std::clamp(SourceIndex(dx, x, scale), 0, expected.Width - 1);
            int sy = std::clamp(SourceIndex(dy, y, scale), 0, expected.Height - 1);
            std::uint32_t p = shown.At(dx - x0, dy - y0);
            differ += p != expected.At(sx, sy);
            foreign += !own.count(p);
        }
    std::printf("%ld %ld\n", differ, foreign);
}

long MixedBlocks(const Image& image, int k)
{
    long mixed = 0;
    for (int by = 0; by + k <= image.Height; by += k)
        for (int bx = 0; bx + k <= image.Width; bx += k) {
            std::uint32_t first = image.At(bx, by);
            bool same = true;
            for (int y = by; y < by + k && same; ++y)
                for (int x = bx; x < bx + k && same; ++x)
                    same = image.At(x, y) == first;
            mixed += !same;
        }
    return mixed;
}

int Usage()
{
    std::fprintf(stderr, "usage: xprobe close WINDOW | match WINDOW X Y FILE.bmp... | shot WINDOW FILE.png |\n"
                         "       masked WINDOW MX MY MW MH X Y FILE.bmp... | count WINDOW X Y W H RRGGBB |\n"
                         "       scaled WINDOW X Y SCALE [-t] FILE.bmp... | blocks WINDOW X Y W H K\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    std::string command = argv[1];
    Window window = ParseWindow(argv[2]);
    Display* display = Open();
    if (command == "close" && argc == 3) {
        Close(display, window);
    } else if ((command == "match" && argc >= 6) || (command == "masked" && argc >= 10)) {
        int first = command == "match" ? 3 : 7;
        int mx = 0, my = 0, mw = 0, mh = 0;
        if (command == "masked") {
            mx = ParseInt(argv[3]);
            my = ParseInt(argv[4]);
            mw = ParseInt(argv[5]);
            mh = ParseInt(argv[6]);
        }
        int x = ParseInt(argv[first]);
        int y = ParseInt(argv[first + 1]);
        for (int i = first + 2; i < argc; ++i) {
            Image expected = LoadBmp(argv[i]);
            Image shown = Grab(display, window, x, y, expected.Width, expected.Height);
            long differ = 0;
            for (int row = 0; row < expected.Height; ++row)
                for (int col = 0; col < expected.Width; ++col) {
                    bool hidden = x + col >= mx && x + col < mx + mw && y + row >= my && y + row < my + mh;
                    differ += !hidden && expected.At(col, row) != shown.At(col, row);
                }
            std::printf("%ld\n", differ);
        }
    } else if (command == "count" && argc == 8) {
        char* end = nullptr;
        unsigned long colour = std::strtoul(argv[7], &end, 16);
        if (!end || *end || colour > 0xFFFFFF)
            Fail(std::string("not a colour RRGGBB: ") + argv[7]);
        Image shown = Grab(display, window, ParseInt(argv[3]), ParseInt(argv[4]), ParseInt(argv[5]), ParseInt(argv[6]));
        std::printf("%ld\n", long(std::count(shown.Pixels.begin(), shown.Pixels.end(), std::uint32_t(colour))));
    } else if (command == "scaled" && argc >= 7) {
        int x = ParseInt(argv[3]);
        int y = ParseInt(argv[4]);
        double scale = ParseScale(argv[5]);
        bool seeThrough = std::string(argv[6]) == "-t";
        for (int i = seeThrough ? 7 : 6; i < argc; ++i)
            CompareScaled(display, window, x, y, scale, seeThrough, LoadBmp(argv[i]));
    } else if (command == "blocks" && argc == 8) {
        int k = ParseInt(argv[7]);
        if (k < 1 || k > 8)
            Fail("a block is 1 to 8 pixels wide");
        std::printf("%ld\n", MixedBlocks(Grab(display, window, ParseInt(argv[3]), ParseInt(argv[4]), ParseInt(argv[5]),
                                                 ParseInt(argv[6])), k));
    } else if (command == "shot" && argc == 4) {
        SavePng(Grab(display, window, 0, 0, 0, 0), argv[3]);
    } else {
        XCloseDisplay(display);
        return Usage();
    }
    XCloseDisplay(display);
    return 0;
}
