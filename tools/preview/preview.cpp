// Renders the main form into a PNG file without a display: as the running program shows it at
// start, or as a form designer shows it, with the palette that the control unit offers.
//
//   preview <out.png>                        the running form
//   preview --design [--drop X,Y] <out.png>  the form opened in a designer; prints the palette
//   preview --palette                        prints the palette only
#include "designer.h"
#include "Unit1.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const Usage =
    "usage: preview <output.png>\n"
    "       preview --design [--drop X,Y] <output.png>\n"
    "       preview --palette\n";

// What the hook received, page by page in the order of first registration.
std::vector<std::pair<String, TComponentClasses>> gPalette;

void ReceiveComponents(const String& page, const TComponentClasses& classes)
{
    auto it = gPalette.begin();
    while (it != gPalette.end() && it->first != page)
        ++it;
    if (it == gPalette.end())
        it = gPalette.insert(it, {page, {}});
    for (TClass cls : classes) {
        it->second.push_back(cls);
        // A designer streams what it places by class name, so it makes the class findable.
        RegisterClass(cls);
    }
}

void InstallPalette()
{
    TRegistrationHook hook(ReceiveComponents);
    Register();
    for (auto& [page, classes] : gPalette) {
        std::printf("palette page \"%s\":", page.c_str());
        for (TClass cls : classes)
            std::printf(" %s", cls->Name.c_str());
        std::printf("\n");
    }
}

// The name a designer gives a new component: its class name without the T, and the lowest
// number that no component of the form carries yet.
String FreshName(TComponent* form, TClass cls)
{
    String base = cls->Name.size() > 1 && cls->Name[0] == 'T' ? cls->Name.substr(1) : cls->Name;
    for (int n = 1;; ++n)
        if (!form->FindComponent(base + std::to_string(n)))
            return base + std::to_string(n);
}

// Places one new component of every palette class on the form, side by side from (x, y), each
// at the size a designer gives a control that brings none of its own.
void DropPalette(TForm* form, int x, int y)
{
    for (auto& entry : gPalette)
        for (TClass cls : entry.second) {
            if (!cls->Create || !cls->InheritsFrom(TControl::StaticClass()))
                continue;
            auto* control = static_cast<TControl*>(cls->Create(form));
            control->SetDesigning(true);
            control->SetName(FreshName(form, cls));
            control->SetParentComponent(form);
            control->SetBounds(x, y, control->Width() ? control->Width() : 60, control->Height() ? control->Height() : 30);
            std::printf("dropped %s: %s at %d,%d\n", control->Name().c_str(), cls->Name.c_str(), x, y);
            x += control->Width() + 8;
        }
}

bool ParsePoint(const char* text, int& x, int& y)
{
    char tail = 0;
    return std::sscanf(text, "%d,%d%c", &x, &y, &tail) == 2;
}

void Save(TForm* form, const char* path)
{
    TBitmap image;
    form->PaintTo(image);
    image.SaveToFile(path);
    std::printf("%s\n", path);
}

} // namespace

int main(int argc, char** argv)
{
    // Only pictures come out of this tool, so no display is needed, even where one exists.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    bool design = false, paletteOnly = false, drop = false;
    int dropX = 0, dropY = 0;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--design") {
            design = true;
        } else if (arg == "--palette") {
            paletteOnly = true;
        } else if (arg == "--drop" && i + 1 < argc && ParsePoint(argv[i + 1], dropX, dropY)) {
            drop = true;
            ++i;
        } else if (!arg.starts_with("--") && !out) {
            out = argv[i];
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    bool valid = paletteOnly ? !design && !drop && !out : out && (design || !drop);
    if (!valid) {
        std::fputs(Usage, stderr);
        return 2;
    }

    try {
        if (!design && !paletteOnly) {
            Application->CreateForm(Form1);
            Save(Form1, out);
            return 0;
        }
        InstallPalette();
        if (paletteOnly)
            return 0;
        std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
        form->AfterConstruction();
        ReadDesignedComponent(form.get());
        if (drop)
            DropPalette(form.get(), dropX, dropY);
        Save(form.get(), out);
    } catch (const Exception& e) {
        std::fprintf(stderr, "preview: %s\n", ErrorBoxText(e.Message()).c_str());
        return 1;
    }
    return 0;
}
