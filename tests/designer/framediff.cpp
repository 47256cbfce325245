// The running form against the designer's canvas, in device pixels, everywhere but on the image
// buttons' design frames: the outline of each button's rectangle, one layout pixel wide, which
// at ratio R covers R x R device pixels per layout pixel. The rectangles come from the document
// itself (as the canvas lays them out), not from a tolerance.
//
//   framediff FORM.dfm RUNNING.png SHOT.png X Y RATIO [--except NAME]...
//
// RUNNING.png is the running form's client area; the canvas shows the form at (X, Y) of SHOT.png.
// --except leaves a control's whole rectangle out too (one that has the keyboard's focus in a
// running window, which a designed control never has).
// Prints "DIFFER_ELSEWHERE DIFFER_LEFT_OUT LEFT_OUT_PIXELS" and exits 0 when nothing differs outside
// the frames, 1 when something does (the first such pixels are listed), 2 on bad input.
#include "designdoc.h"
#include "QLXImageButton.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qlx;

int main(int argc, char** argv)
{
    if (argc < 7 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: framediff FORM.dfm RUNNING.png SHOT.png X Y RATIO [--except NAME]...\n");
        return 2;
    }
    const QImage running = QImage(argv[2]).convertToFormat(QImage::Format_RGB32);
    const QImage shot = QImage(argv[3]).convertToFormat(QImage::Format_RGB32);
    const int ox = std::atoi(argv[4]), oy = std::atoi(argv[5]);
    const int ratio = std::atoi(argv[6]);
    if (running.isNull() || shot.isNull() || ratio < 1 || ratio > 4) {
        std::fprintf(stderr, "framediff: cannot read the pictures, or the ratio is not a whole 1 to 4\n");
        return 2;
    }
    std::unique_ptr<TFormDocument> doc;
    try {
        CollectPalette({&Register});
        doc = TFormDocument::Open(argv[1]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "framediff: %s\n", e.Message().c_str());
        return 2;
    }
    TForm* root = doc->Root();
    const int w = root->ClientWidth() * ratio, h = root->ClientHeight() * ratio;
    if (running.width() != w || running.height() != h || ox < 0 || oy < 0 || ox + w > shot.width() ||
        oy + h > shot.height()) {
        std::fprintf(stderr, "framediff: the running form is %d x %d, the form at ratio %d is %d x %d at %d,%d of %d x %d\n",
                     running.width(), running.height(), ratio, w, h, ox, oy, shot.width(), shot.height());
        return 1;
    }
    std::vector<const TControl*> excepted;
    for (int i = 7; i + 1 < argc; i += 2) {
        auto* control = dynamic_cast<const TControl*>(root->FindComponent(argv[i + 1]));
        if (std::string(argv[i]) != "--except" || !control) {
            std::fprintf(stderr, "framediff: no control %s to leave out\n", argv[i + 1]);
            return 2;
        }
        excepted.push_back(control);
    }
    // The frame's device pixels: the ring of each button's rectangle, in the form's coordinates.
    std::vector<bool> frame(std::size_t(w) * std::size_t(h), false);
    long framePixels = 0;
    for (int i = 0; i < root->ComponentCount(); ++i) {
        auto* control = dynamic_cast<TControl*>(root->Components(i));
        const bool except = std::find(excepted.begin(), excepted.end(), control) != excepted.end();
        if (!control || !control->Visible() || (!except && !dynamic_cast<TQLXImageButton*>(control)))
            continue;
        int left = control->Left(), top = control->Top();
        for (const TWinControl* p = control->Parent(); p && p->Parent(); p = p->Parent()) {
            left += p->Left();
            top += p->Top();
        }
        const int right = left + control->Width() - 1, bottom = top + control->Height() - 1;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                if (!except && x != left && x != right && y != top && y != bottom)
                    continue;
                for (int dy = 0; dy < ratio; ++dy)
                    for (int dx = 0; dx < ratio; ++dx) {
                        const int px = x * ratio + dx, py = y * ratio + dy;
                        if (px < 0 || py < 0 || px >= w || py >= h)
                            continue;
                        auto&& at = frame[std::size_t(py) * std::size_t(w) + std::size_t(px)];
                        framePixels += !at;
                        at = true;
                    }
            }
    }
    long elsewhere = 0, onFrames = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (running.pixel(x, y) == shot.pixel(ox + x, oy + y))
                continue;
            if (frame[std::size_t(y) * std::size_t(w) + std::size_t(x)]) {
                ++onFrames;
            } else if (++elsewhere <= 10) {
                std::fprintf(stderr, "differs at %d,%d (layout %d,%d): running #%06x, canvas #%06x\n", x, y, x / ratio,
                             y / ratio, running.pixel(x, y) & 0xffffff, shot.pixel(ox + x, oy + y) & 0xffffff);
            }
        }
    std::printf("%ld %ld %ld\n", elsewhere, onFrames, framePixels);
    return elsewhere == 0 ? 0 : 1;
}
