// The lightest toolkit a user might pick for an image button: an FLTK 1.3 program with the main
// form's nine controls, images, texts and font, read from a plain recipe file the bench writes,
// ended at its first frame like the Qt programs. Built only for the bench, when FLTK is installed.
#include "StartupHeap.h"

#include <FL/Fl.H>
#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A windowless-looking image button: normal, hover and pressed images; a check box shows its
// pressed image while checked.
class TImageButton : public Fl_Widget {
public:
    TImageButton(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    std::unique_ptr<Fl_Image> Glyph, Down, Over;
    bool CheckBox = false, Checked = false;
    void draw() override
    {
        Fl_Image* image = Glyph.get();
        if (CheckBox)
            image = Checked ? Down.get() : Glyph.get();
        else if (FPressed)
            image = Down.get();
        else if (FOver && Over)
            image = Over.get();
        draw_box(FL_FLAT_BOX, parent()->color());
        if (image)
            image->draw(x(), y(), w(), h());
    }
    int handle(int event) override
    {
        switch (event) {
        case FL_ENTER: FOver = true; redraw(); return 1;
        case FL_LEAVE: FOver = false; redraw(); return 1;
        case FL_PUSH: FPressed = true; redraw(); return 1;
        case FL_RELEASE:
            FPressed = false;
            if (CheckBox && Fl::event_inside(this))
                Checked = !Checked;
            redraw();
            return 1;
        default: return Fl_Widget::handle(event);
        }
    }

private:
    bool FOver = false, FPressed = false;
};

// The bitmap with its bottom-left colour see-through, as the transparent button draws it.
std::unique_ptr<Fl_Image> SeeThrough(Fl_Image& bmp)
{
    int w = bmp.w(), h = bmp.h(), d = bmp.d();
    if (w <= 0 || h <= 0 || d < 3 || !bmp.data() || !bmp.data()[0])
        return nullptr;
    const auto* src = reinterpret_cast<const unsigned char*>(bmp.data()[0]);
    int line = bmp.ld() ? bmp.ld() : w * d;
    const unsigned char* key = src + (h - 1) * line;
    auto* rgba = new unsigned char[std::size_t(w) * std::size_t(h) * 4];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = src + y * line + x * d;
            unsigned char* q = rgba + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            q[0] = p[0], q[1] = p[1], q[2] = p[2];
            q[3] = (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) ? 0 : 255;
        }
    auto* image = new Fl_RGB_Image(rgba, w, h, 4);
    image->alloc_array = 1;
    return std::unique_ptr<Fl_Image>(image);
}

std::unique_ptr<Fl_Image> Load(const std::string& path, bool seeThrough)
{
    if (path.empty() || path == "-")
        return nullptr;
    auto bmp = std::make_unique<Fl_BMP_Image>(path.c_str());
    if (bmp->w() <= 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    if (!seeThrough)
        return bmp;
    return SeeThrough(*bmp);
}

// Fields of one recipe line, tab-separated; "\n" in the last stands for a line break.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    if (out.empty())
        return {""};
    std::string text;
    const std::string& last = out.back();
    for (std::size_t i = 0; i < last.size(); ++i) {
        if (last[i] == '\\' && i + 1 < last.size() && last[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += last[i];
        }
    }
    out.back() = text;
    return out;
}

class TWindow : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;
    void flush() override
    {
        Fl_Double_Window::flush();
        // The frame is drawn and copied to the window: hand it to the server and stop here.
        XFlush(fl_display);
        ReportStartupHeap();
        std::_Exit(0);
    }
};

Fl_Font gPlain = FL_FREE_FONT, gBold = Fl_Font(FL_FREE_FONT + 1);

} // namespace

int main(int argc, char** argv)
{
    alarm(10);
    std::ifstream file(argc > 1 ? argv[1] : "");
    if (!file) {
        std::fprintf(stderr, "usage: %s <recipe file written by qlxbench>\n", argv[0]);
        return 2;
    }
    std::string line;
    std::unique_ptr<TWindow> window;
    std::string caption;
    while (std::getline(file, line)) {
        std::vector<std::string> f = Fields(line);
        auto num = [&](std::size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; };
        if (f[0] == "form" && f.size() >= 7) {
            // FLTK names a face by a style letter and the family: ' ' regular, 'B' bold.
            static std::string plain, bold;
            plain = " " + f[5], bold = "B" + f[5];
            Fl::set_font(gPlain, plain.c_str());
            Fl::set_font(gBold, bold.c_str());
            caption = f[6];
            window = std::make_unique<TWindow>(num(1), num(2), caption.c_str());
            window->color(fl_rgb_color(uchar(num(3) >> 16), uchar(num(3) >> 8), uchar(num(3))));
            window->begin();
        } else if (f[0] == "button" && f.size() >= 11 && window) {
            auto* b = new TImageButton(num(1), num(2), num(3), num(4));
            b->CheckBox = num(5), b->Checked = num(6);
            bool seeThrough = num(7);
            b->Glyph = Load(f[8], seeThrough);
            b->Down = Load(f[9], seeThrough);
            b->Over = Load(f[10], seeThrough);
        } else if ((f[0] == "label" || f[0] == "edit" || f[0] == "memo") && f.size() >= 9 && window) {
            static std::vector<std::string> texts;
            texts.push_back(f[8]);
            Fl_Font font = num(6) ? gBold : gPlain;
            Fl_Color colour = fl_rgb_color(uchar(num(7) >> 16), uchar(num(7) >> 8), uchar(num(7)));
            if (f[0] == "label") {
                auto* l = new Fl_Box(num(1), num(2), num(3), num(4));
                l->copy_label(texts.back().c_str());
                l->labelfont(font), l->labelsize(num(5)), l->labelcolor(colour);
                l->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
            } else {
                Fl_Input* in = f[0] == "edit" ? new Fl_Input(num(1), num(2), num(3), num(4))
                                              : new Fl_Multiline_Input(num(1), num(2), num(3), num(4));
                in->textfont(font), in->textsize(num(5)), in->textcolor(colour);
                if (f[0] == "memo")
                    in->wrap(1);
                in->value(texts.back().c_str());
            }
        }
    }
    if (!window) {
        std::fprintf(stderr, "%s: no form in the recipe\n", argv[0]);
        return 2;
    }
    window->end();
    window->show(1, argv);
    return Fl::run();
}
