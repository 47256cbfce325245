/*
 * Turns sample inputs into rows of a memory table. ReportLoadCost first builds the whole list of
 * inputs, from seed files and from generated pictures, so making them falls outside the tallies.
 * Measure then reads each input in one counting window and draws or paints it in a second, while
 * the loaded object stays alive. The resulting TCost is divided by the input's size for printing,
 * and plain pictures are also held to a limit that decides the return value.
 */
#include "LoadCost.h"

#include "AllocCount.h"
#include "BmpBuilder.h"
#include "formstream.h"
#include "graphics_p.h"
#include "reader.h"
#include "streams.h"
#include "Unit1.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace qlx;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Form chooses the branch Measure takes. Either flag exempts the input from the limit on kept
// memory.
struct TInput {
    std::string Label;
    Bytes Data;
    bool Form = false;       // a form description, else a picture file
    bool Compressed = false; // PNG or run-length: may unpack past the plain multiple
};

// A file that cannot be opened gives an empty vector, which ReportLoadCost tests before it builds
// the form with a large glyph.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The largest files of a seed directory, biggest first.
std::vector<fs::path> Largest(const fs::path& dir, std::size_t count)
{
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code passed, a directory that cannot be opened yields no entries instead of
    // throwing, so its seeds are simply absent from the table.
    for (auto& entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            files.push_back(entry.path());
    // Equal sizes are ordered by path, so the choice does not depend on the order in which the
    // file system lists the files.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return fs::file_size(a) > fs::file_size(b) || (fs::file_size(a) == fs::file_size(b) && a < b);
    });
    if (files.size() > count)
        files.resize(count);
    return files;
}

// Appends the low bytes of v, least significant first: 0x1234 with a count of 4 becomes 34 12 00
// 00.
void Put(Bytes& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// Entry 1 is 0x010305, and the mask keeps each product to 24 bits. Depths above 8 get an empty
// palette, as their pixels hold colours rather than indices.
std::vector<std::uint32_t> BigPalette(int bpp)
{
    std::vector<std::uint32_t> palette;
    if (bpp <= 8)
        for (std::uint32_t i = 0; i < (1u << bpp); ++i)
            palette.push_back((i * 0x10305u) & 0xFFFFFF);
    return palette;
}

// A bottom-up bitmap file of the given depth whose pixel bytes follow a pattern.
Bytes BigBmp(int side, int bpp)
{
    bmp::TFile f;
    f.Width = side;
    f.Height = side;
    f.Bpp = bpp;
    f.Palette = BigPalette(bpp);
    const std::uint32_t size = bmp::Stride(side, bpp) * std::uint32_t(side);
    // The product wraps at 32 bits and its top byte is kept, so neighbouring bytes differ: i = 1
    // gives 0x9E and i = 2 gives 0x3C.
    for (std::uint32_t i = 0; i < size; ++i)
        f.Pixels.push_back(std::uint8_t((i * 2654435761u) >> 24));
    return bmp::Build(f);
}

// Rows of runs of 255 pixels: the most a run-length file unpacks to without jumps.
Bytes BigRle8(int side)
{
    bmp::TFile f;
    f.Width = side;
    f.Height = side;
    f.Bpp = 8;
    f.Compression = 1;
    f.Palette = BigPalette(8);
    for (int y = 0; y < side; ++y) {
        // A run's count is one byte, hence the split at 255. A row of 2048 takes eight runs of 255
        // and one of 8, so 18 bytes plus the two of the line end stand for 2048 pixels.
        for (int left = side; left > 0; left -= 255) {
            f.Pixels.push_back(std::uint8_t(std::min(left, 255)));
            f.Pixels.push_back(std::uint8_t(y));
        }
        // A zero count makes the next byte an escape: 0 ends the line here, and 1 after the last
        // row ends the bitmap.
        f.Pixels.push_back(0);
        f.Pixels.push_back(0);
    }
    f.Pixels.push_back(0);
    f.Pixels.push_back(1);
    return bmp::Build(f);
}

Bytes BigPng(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    // Alpha runs from 255 down to 128, so the picture really needs its alpha channel.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgba(x & 255, y & 255, (x ^ y) & 255, 255 - (x & 127)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return Bytes(bytes.begin(), bytes.end());
}

// The main form's description with its first glyph replaced by the given bitmap file.
Bytes FormWithGlyph(const Bytes& form, const Bytes& file)
{
    // The search goes depth first, an object's own properties before its children, and the first
    // true ends it at every level. With no binary property the tree is written back unchanged.
    TFormObject tree = ReadFormStream(form.data(), form.size());
    std::function<bool(TFormObject&)> replace = [&](TFormObject& o) {
        for (auto& prop : o.Properties)
            if (prop.Value.Type == TValueType::vaBinary) {
                // The property's value is the file preceded by its length in four bytes.
                std::vector<std::uint8_t> block;
                Put(block, std::uint32_t(file.size()), 4);
                block.insert(block.end(), file.begin(), file.end());
                prop.Value.Bytes = std::move(block);
                return true;
            }
        for (auto& child : o.Children)
            if (replace(child))
                return true;
        return false;
    };
    replace(tree);
    return WriteFormStream(tree);
}

struct TCost {
    TAllocTally Load;  // reading the input
    TAllocTally Draw;  // the first draw, or the form's first paint, after it
    bool Failed = false;
    std::string Error;
};

TCost Measure(const TInput& input)
{
    TCost cost;
    if (!input.Form) {
        // The stream's copy of the input and the bitmap object are made before any window opens,
        // so neither is charged to loading.
        TMemoryStream stream;
        stream.WriteBuffer(input.Data.data(), std::int64_t(input.Data.size()));
        stream.SetPosition(0);
        auto bitmap = std::make_unique<TBitmap>();
        try {
            {
                // The inner scope closes the Load window before the Draw window opens, which keeps
                // the two tallies apart.
                TAllocWindow window(cost.Load);
                bitmap->LoadFromStream(stream);
            }
            TAllocWindow window(cost.Draw);
            (void)DrawableImage(*bitmap);
        } catch (const Exception& e) {
            cost.Failed = true;
            cost.Error = e.Message();
        }
        return cost;
    }
    // Creating the form is not part of the cost: only reading the description into it is counted.
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    form->AfterConstruction();
    try {
        {
            TAllocWindow window(cost.Load);
            ReadComponentData(form.get(), input.Data.data(), input.Data.size());
        }
        // Declared before the window and so destroyed after it: the painted pixels still count as
        // held when the window closes.
        TBitmap shot;
        TAllocWindow window(cost.Draw);
        form->PaintTo(shot);
    } catch (const Exception& e) {
        cost.Failed = true;
        cost.Error = e.Message();
    }
    return cost;
}

// An empty input is divided by 1 instead of 0.
double PerByte(long long bytes, std::size_t input) { return double(bytes) / double(std::max<std::size_t>(input, 1)); }

} // namespace

bool ReportLoadCost(const std::string& seedsDir)
{
    std::vector<TInput> inputs;
    for (auto& path : Largest(fs::path(seedsDir) / "picture", 3))
        inputs.push_back({"seed " + path.filename().string(), ReadAll(path), false, path.extension() == ".png"});
    for (auto& path : Largest(fs::path(seedsDir) / "formapply", 2))
        inputs.push_back({"seed " + path.filename().string(), ReadAll(path), true});
    inputs.push_back({"1-bit BMP 2048 x 2048", BigBmp(2048, 1)});
    inputs.push_back({"4-bit BMP 2048 x 2048", BigBmp(2048, 4)});
    inputs.push_back({"8-bit BMP 2048 x 2048", BigBmp(2048, 8)});
    inputs.push_back({"24-bit BMP 2048 x 2048", BigBmp(2048, 24)});
    inputs.push_back({"RLE8 BMP 2048 x 2048", BigRle8(2048), false, true});
    inputs.push_back({"RGBA PNG 2048 x 2048", BigPng(2048), false, true});
    const Bytes form = ReadAll(fs::path(seedsDir) / "formapply" / "Unit1.dfm.bin");
    if (!form.empty())
        inputs.push_back({"form with a 1-bit 2048 x 2048 glyph", FormWithGlyph(form, BigBmp(2048, 1)), true});

    std::printf("\nMemory per input byte: allocated while reading, the most held at once, what stays held, "
                "and what the first draw then keeps (bytes / input byte)\n");
    // Without counting there is nothing to judge, so the run passes.
    if (!AllocCountingAvailable()) {
        std::printf("  not counted: a sanitizer owns the allocator\n");
        return true;
    }
    std::printf("  %-40s %10s %9s %8s %8s %8s\n", "input", "bytes", "allocated", "peak", "kept", "+draw");
    bool ok = true;
    for (const TInput& in : inputs) {
        const TCost c = Measure(in);
        // A refused input fails the whole report, but the remaining ones are still measured.
        if (c.Failed) {
            std::printf("  %-40s %10zu refused: %s\n", in.Label.c_str(), in.Data.size(), c.Error.c_str());
            ok = false;
            continue;
        }
        const double kept = PerByte(c.Load.Live, in.Data.size());
        std::printf("  %-40s %10zu %9.2f %8.2f %8.2f %8.2f", in.Label.c_str(), in.Data.size(),
                    PerByte(c.Load.Bytes, in.Data.size()), PerByte(c.Load.PeakLive, in.Data.size()), kept,
                    PerByte(c.Draw.Live, in.Data.size()));
        // A plain picture keeps its image (at most twice its pixel bytes) and nothing else;
        // compressed ones are held to the pixels-per-byte cap instead.
        if (!in.Form && !in.Compressed) {
            // In bytes this is twice the file plus 64 KB, room for fixed costs that weigh on small
            // files. A file of 524288 bytes may keep 2.125 bytes per input byte.
            const bool met = kept <= 2.0 + 65536.0 / double(in.Data.size());
            std::printf("  | kept <= x2: %s", met ? "met" : "MISSED");
            ok = ok && met;
        }
        std::printf("\n");
    }
    return ok;
}
