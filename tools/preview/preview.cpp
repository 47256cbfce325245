// The smallest form designer: loads a form description (the compiled-in main form, or any text
// description), shows it as the running program would or as a designer does, drops palette
// components on it, sets properties by name, and saves it as a text description again. Renders
// without a display.
//
//   preview [--form FILE.dfm] [--design] [--drop X,Y] [--set COMPONENT.PROPERTY=VALUE]...
//           [--ratio R] [--save OUT.dfm] [OUT.png]
//   preview --palette                        prints the palette only
//
// --ratio R (1 to 4) paints the picture in the device pixels of a screen of that density, with
// Qt scaling for that density (QT_SCALE_FACTOR), as a program on such a screen lays out its text.
#include "designer.h"
#include "controls_p.h"
#include "formtext.h"
#include "imagecodec.h"
#include "QtFormHost.h"
#include "writer_p.h"
#include "menus.h"
#include "reader.h"
#include "resources.h"
#include "streams.h"
#include "Unit1.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace qlx;

namespace fs = std::filesystem;

namespace {

const char* const Usage =
    "usage: preview [--form FILE.dfm] [--design] [--drop X,Y] [--set COMPONENT.PROPERTY=VALUE]...\n"
    "               [--ratio R] [--save OUT.dfm] [OUT.png]\n"
    "       preview --palette\n";

// A command line or a --set that cannot be carried out: exit code 2, nothing written.
struct TUsageError {
    String Message;
};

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

// A form that stands in for a form class the designer has no code of: it carries the
// description's class name, and has no fields and no methods. Its description's event bindings
// are kept by name.
class TDesignedForm : public TForm {
public:
    explicit TDesignedForm(TClass cls) : TForm(nullptr, 0), FClass(cls) {}
    TClass ClassType() const override { return FClass; }
private:
    TClass FClass;
};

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

// A device pixel ratio as a screen may have one: from 1 to 4.
bool ParseRatio(const char* text, double& ratio)
{
    char* end = nullptr;
    ratio = std::strtod(text, &end);
    return end != text && *end == 0 && ratio >= 1 && ratio <= 4;
}

bool ParsePoint(const char* text, int& x, int& y)
{
    char tail = 0;
    return std::sscanf(text, "%d,%d%c", &x, &y, &tail) == 2;
}

// Only a regular file, read without waiting on a FIFO or a device.
std::string ReadText(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path.string());
    return {bytes.begin(), bytes.end()};
}

// A --set: COMPONENT.PROPERTY=VALUE, the value in the text form's syntax.
struct TSetting {
    String Component;
    TFormProperty Property;
};

TSetting ParseSetting(const String& arg)
{
    const auto equals = arg.find('=');
    const auto dot = arg.find('.');
    if (equals == String::npos || dot == String::npos || dot > equals || dot == 0 || dot + 1 == equals)
        throw TUsageError{"--set wants COMPONENT.PROPERTY=VALUE, not '" + arg + "'"};
    TSetting setting{arg.substr(0, dot), {arg.substr(dot + 1, equals - dot - 1), {}}};
    // The value is read by the description compiler itself, so it follows the text form exactly
    // (quoted texts, #codes, sets, lists, {hex} and {file '...'} blocks).
    const String source = "object A: T\n  " + setting.Property.Name + " = " + arg.substr(equals + 1) + "\nend\n";
    try {
        TFormObject holder = CompileFormText(source, "--set", fs::current_path());
        if (holder.Properties.size() != 1 || !holder.Children.empty())
            throw TUsageError{"--set " + arg + ": not one property and one value"};
        setting.Property = holder.Properties[0];
    } catch (const EFormSyntaxError& e) {
        throw TUsageError{"--set " + arg + ": " + e.Detail};
    }
    return setting;
}

void ApplySetting(TForm* root, const TSetting& setting)
{
    TComponent* target = setting.Component == root->Name() ? root : root->FindComponent(setting.Component);
    if (!target)
        throw TUsageError{"Component " + setting.Component + " not found in " + root->Name()};
    try {
        TReader(root).ReadComponentProperty(target, setting.Property);
    } catch (const Exception& e) {
        throw TUsageError{e.Message()};
    }
    // A number the component does not keep as given (a negative size becomes 0) is one that no
    // form shows: saving what it became instead would store another form than the one asked for.
    const TFormValue& v = setting.Property.Value;
    if (v.Type != TValueType::vaInt8 && v.Type != TValueType::vaInt16 && v.Type != TValueType::vaInt32
        && v.Type != TValueType::vaInt64)
        return;
    TPersistent* holder = target;
    const String& path = setting.Property.Name;
    std::size_t start = 0;
    for (auto dot = path.find('.'); dot != String::npos; start = dot + 1, dot = path.find('.', start))
        holder = std::get<TPersistent*>(holder->ClassType()->FindProperty(path.substr(start, dot - start))->Get(holder));
    const TPropValue kept = holder->ClassType()->FindProperty(path.substr(start))->Get(holder);
    if (std::holds_alternative<std::int64_t>(kept) && std::get<std::int64_t>(kept) != v.Int)
        throw TUsageError{"--set " + setting.Component + "." + path + "=" + std::to_string(v.Int) + ": no form can show "
                          + path.substr(start) + " " + std::to_string(v.Int) + " (it would be "
                          + std::to_string(std::get<std::int64_t>(kept)) + ")"};
}

// Whole or not at all, every file of the run: each is made in memory, then written into a
// temporary beside its target, and only when all are written and flushed are they renamed.
void SaveAll(const std::vector<std::pair<String, std::vector<std::uint8_t>>>& files)
{
    std::vector<std::unique_ptr<TSafeFileWriter>> writers;
    for (auto& [path, bytes] : files) {
        writers.push_back(std::make_unique<TSafeFileWriter>(path));
        writers.back()->Write(bytes.data(), bytes.size());
    }
    for (auto& writer : writers)
        writer->Flush();
    for (auto& writer : writers) {
        writer->Commit();
        std::printf("%s\n", writer->FileName().c_str());
    }
}

// The form in the device pixels of a screen of that density, as Qt's backing store has them there
// (and as the designer's canvas paints it): rendered into an image of that device pixel ratio.
void DevicePicture(TForm* form, double ratio, TBitmap& target)
{
    QWidget* w = WidgetOf(form);
    const std::int64_t width = std::int64_t(std::ceil(w->width() * ratio)), height = std::int64_t(std::ceil(w->height() * ratio));
    CheckBitmapSize(width, height);
    QImage image(int(width), int(height), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    image.setDevicePixelRatio(1);
    AssignQImage(target, image);
}

// What the form shows, once painted: a control that sizes itself to its bitmap does it then,
// so a design and a running open store the same geometry.
void Picture(TForm* form, TBitmap& image, bool edited, double ratio)
{
    form->PaintTo(image);
    if (image.Empty()) {
        const String what = "the form is " + std::to_string(form->ClientWidth()) + " x " +
                            std::to_string(form->ClientHeight()) + " pixels and shows nothing";
        if (edited)
            throw TUsageError{what};
        throw EInvalidGraphic(what);
    }
    if (ratio != 1)
        DevicePicture(form, ratio, image);
}

struct TOptions {
    bool Design = false, PaletteOnly = false, Drop = false;
    int DropX = 0, DropY = 0;
    double Ratio = 1;
    bool RatioGiven = false;
    std::optional<String> Form, Save;
    std::vector<String> Settings;
    const char* Out = nullptr;
};

std::optional<TOptions> ParseOptions(int argc, char** argv)
{
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--design") {
            o.Design = true;
        } else if (arg == "--palette") {
            o.PaletteOnly = true;
        } else if (arg == "--drop" && hasValue && !o.Drop && ParsePoint(argv[i + 1], o.DropX, o.DropY)) {
            o.Drop = true;
            ++i;
        } else if (arg == "--ratio" && hasValue && !o.RatioGiven && ParseRatio(argv[i + 1], o.Ratio)) {
            o.RatioGiven = true;
            ++i;
        } else if (arg == "--form" && hasValue && !o.Form) {
            o.Form = argv[++i];
        } else if (arg == "--save" && hasValue && !o.Save) {
            o.Save = argv[++i];
        } else if (arg == "--set" && hasValue) {
            o.Settings.push_back(argv[++i]);
        } else if (!arg.starts_with("--") && !o.Out) {
            o.Out = argv[i];
        } else {
            return std::nullopt;
        }
    }
    if (o.PaletteOnly)
        return !o.Design && !o.Drop && !o.Out && !o.Form && !o.Save && o.Settings.empty() && !o.RatioGiven
                   ? std::optional(o)
                   : std::nullopt;
    // Dropping is a designer's act; something must come out of the run; a ratio is of a picture.
    if ((o.Drop && !o.Design) || (!o.Out && !o.Save) || (o.RatioGiven && !o.Out))
        return std::nullopt;
    return o;
}

// The file a save to this name writes: its links followed one by one, as the writer follows
// them, to a file that may not be there yet.
fs::path WrittenFile(fs::path name)
{
    std::error_code ec;
    for (int links = 0; links < 40 && fs::is_symlink(name, ec); ++links) {
        const fs::path to = fs::read_symlink(name, ec);
        if (ec)
            break;
        name = to.is_absolute() ? to : name.parent_path() / to;
    }
    return fs::weakly_canonical(name, ec);
}

int Run(const TOptions& o)
{
    // Both would be written, the second over the first.
    if (o.Out && o.Save) {
        if (IsSameFile(o.Out, *o.Save) || WrittenFile(o.Out) == WrittenFile(*o.Save))
            throw TUsageError{String("--save ") + *o.Save + " and the picture " + o.Out +
                              " are the same file; nothing read or written"};
    }
    std::vector<TSetting> settings;
    for (auto& s : o.Settings)
        settings.push_back(ParseSetting(s));

    if (o.Design || o.PaletteOnly) {
        InstallPalette();
        if (o.PaletteOnly)
            return 0;
    }
    std::optional<TFormObject> tree;
    if (o.Form) {
        const fs::path path(*o.Form);
        tree = CompileFormText(ReadText(path), *o.Form, path.has_parent_path() ? path.parent_path() : fs::path("."));
    } else {
        TResourceData data = FindResource("TFORM1");
        tree = ReadFormStream(data.data(), data.size());
    }

    // The program's own form class for its own description, and for a description of that class
    // that is to run; a stand-in for any other, and for any description a designer opens from a
    // file, since a designer has no code of the form.
    std::unique_ptr<TForm> form;
    if (tree->ClassName == TForm1::StaticClass()->Name && !(o.Design && o.Form)) {
        form.reset(new TForm1(nullptr, 0));
    } else {
        // Registered under the description's name, as a designer registers the classes it hosts,
        // unless a real class has that name (a root of class TLabel is still read as a form).
        static std::unique_ptr<TClassInfo> standIn;
        standIn = std::make_unique<TClassInfo>(tree->ClassName, TForm::StaticClass());
        if (!GetClass(tree->ClassName))
            RegisterClass(standIn.get());
        form.reset(new TDesignedForm(standIn.get()));
    }
    form->AfterConstruction();
    if (o.Design)
        form->SetDesigning(true);
    TReader(form.get()).ReadRoot(*tree);

    if (o.Drop)
        DropPalette(form.get(), o.DropX, o.DropY);
    for (auto& s : settings)
        ApplySetting(form.get(), s);

    // Everything is made before anything is written, so that a form the writer refuses, or a
    // picture that cannot be encoded, leaves no file.
    TBitmap image;
    Picture(form.get(), image, !settings.empty() || o.Drop, o.Ratio);
    std::vector<std::pair<String, std::vector<std::uint8_t>>> files;
    if (o.Out)
        files.emplace_back(o.Out, image.FileBytes(o.Out));
    if (o.Save) {
        const std::string text = WriteFormText(WriteComponentTree(form.get()));
        files.emplace_back(*o.Save, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    SaveAll(files);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Only pictures and texts come out of this tool, so no display is needed, even where one exists.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const std::optional<TOptions> options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Qt lays out text otherwise where it scales (no hinting): the picture is that of a program
    // on such a screen only with the same factor, set before the application is made.
    if (options->RatioGiven)
        setenv("QT_SCALE_FACTOR", std::to_string(options->Ratio).c_str(), 1);
    try {
        // The running form without a description of its own is the program's, made as it makes it.
        if (!options->Design && !options->PaletteOnly && !options->Form && !options->Save && options->Settings.empty()) {
            Application->CreateForm(Form1);
            TBitmap image;
            Picture(Form1, image, false, options->Ratio);
            SaveAll({{options->Out, image.FileBytes(options->Out)}});
            return 0;
        }
        return Run(*options);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "preview: %s\n", e.Message.c_str());
        return 2;
    } catch (const Exception& e) {
        std::fprintf(stderr, "preview: %s\n", ErrorBoxText(e.Message()).c_str());
        return 1;
    }
}
