// The scale runs: N image buttons read from one description against N QToolButtons with icons,
// each with its own copy of the same three pictures, offscreen, for each kind of picture (8-bit,
// 24-bit and 32-bit BMP with alpha, PNG). Two Qt sides: one that decodes each button's pictures,
// as the program reads each button's own, and a careful one that decodes each picture once and
// shares its icon. Loading, freeing, a hover step, a press, a full repaint, and the heap and
// resident memory each button holds, as ratios to Qt at the same N.
#include "Scale.h"

#include "AllocCount.h"
#include "BenchSupport.h"
#include "QtForm.h"

#include "QLXImageButton.h"
#include "controls_p.h"
#include "formstream.h"
#include "forms.h"
#include "reader.h"
#include "resources.h"
#include "BmpBuilder.h"
#include "ProcStatus.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace qlx;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& body)
{
    auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The root the description is read into: a form and nothing else.
class TScaleForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TScaleForm(TComponent* owner) : TForm(owner, 0) {}
};

// The record is built on the first call and lives until the program ends, so each call returns the
// same address.
TClass TScaleForm::StaticClass()
{
    static const TClassInfo info{"TScaleForm", TForm::StaticClass()};
    return &info;
}
TClass TScaleForm::ClassType() const { return StaticClass(); }

// Buttons of the main form's QLXImageButton2 (80 x 60, three bitmaps) in a grid with a gap of
// bare form between them, a hundred to a row.
constexpr int CellW = 84, CellH = 64, PerRow = 100;
// Fills row by row: button 250 is in column 50 of row 2, at x = 4200, y = 128.
QRect Cell(int i, QSize size) { return QRect((i % PerRow) * CellW, (i / PerRow) * CellH, size.width(), size.height()); }
// The row count rounds up: 250 buttons need 3 rows, 8400 x 192, while 50 buttons need one row only
// 4200 wide.
QSize ClientFor(int n) { return QSize(std::min(n, PerRow) * CellW, ((n + PerRow - 1) / PerRow) * CellH); }

// ---- the pictures -----------------------------------------------------------------------------

// The three glyphs of the model button in one kind of file, and how Qt is told to read them.
struct TPictureKind {
    const char* Name;
    const char* QtFormat;
    std::vector<QByteArray> Files; // Glyph, GlyphOver, GlyphDown
};

QByteArray Bytes(const std::vector<std::uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }

// A glyph's pixels, its corners see-through where the kind has alpha: a rounded toolbar button.
QImage WithCorners(const QImage& source, bool alpha)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (!alpha)
        return image.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = std::min(x, w - 1 - x), dy = std::min(y, h - 1 - y);
            const int a = dx + dy < 3 ? 0 : dx + dy < 5 ? 128 : 255;
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), a));
        }
    return image;
}

// A 24-bit file, or a 32-bit one with an alpha channel (bit fields, a 124-byte header), as
// image programs write them.
std::vector<std::uint8_t> TrueColourBmp(const QImage& image, bool alpha)
{
    bmp::TFile f;
    f.Width = image.width();
    f.Height = image.height();
    f.Bpp = alpha ? 32 : 24;
    if (alpha) {
        f.HeaderSize = 124;
        f.Compression = 3;
        f.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    }
    f.Described = true;
    f.Pixels = bmp::PackRows(f.Width, f.Height, f.Bpp, false, [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return std::uint32_t(qBlue(p) | (qGreen(p) << 8) | (qRed(p) << 16) | (alpha ? std::uint32_t(qAlpha(p)) << 24 : 0));
    });
    return bmp::Build(f);
}

QByteArray PngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

std::vector<TPictureKind> PictureKinds(const TQtButtonRecipe& model)
{
    std::vector<TPictureKind> kinds;
    kinds.push_back({"8-bit BMP", "BMP", {model.Glyph, model.GlyphOver, model.GlyphDown}});
    TPictureKind rgb{"24-bit BMP", "BMP", {}}, argb{"32-bit BMP, alpha", "BMP", {}}, png{"PNG, alpha", "PNG", {}};
    for (const QByteArray& file : {model.Glyph, model.GlyphOver, model.GlyphDown}) {
        const QImage image = QImage::fromData(file, "BMP");
        rgb.Files.push_back(Bytes(TrueColourBmp(WithCorners(image, false), false)));
        argb.Files.push_back(Bytes(TrueColourBmp(WithCorners(image, true), true)));
        png.Files.push_back(PngOf(WithCorners(image, true)));
    }
    kinds.push_back(rgb);
    kinds.push_back(argb);
    kinds.push_back(png);
    return kinds;
}

TFormValue DataBlock(const QByteArray& file)
{
    TFormValue v;
    v.Type = TValueType::vaBinary;
    std::vector<std::uint8_t> block;
    bmp::Put(block, std::uint32_t(file.size()), 4);
    block.insert(block.end(), file.begin(), file.end());
    v.Bytes = std::move(block);
    return v;
}

std::vector<std::uint8_t> Description(int n, const TFormObject& model, QSize size, const TPictureKind& kind)
{
    TFormObject root;
    root.ClassName = "TScaleForm";
    root.Name = "ScaleForm";
    auto integer = [](const char* name, int v) {
        TFormValue value;
        value.Type = v < 32768 ? TValueType::vaInt16 : TValueType::vaInt32;
        value.Int = v;
        return TFormProperty{name, value};
    };
    QSize client = ClientFor(n);
    root.Properties = {integer("ClientWidth", client.width()), integer("ClientHeight", client.height())};
    const std::pair<const char*, const QByteArray*> glyphs[] = {
        {"Glyph.Data", &kind.Files[0]}, {"GlyphOver.Data", &kind.Files[1]}, {"GlyphDown.Data", &kind.Files[2]}};
    for (int i = 0; i < n; ++i) {
        TFormObject b;
        b.ClassName = model.ClassName;
        b.Name = "B" + std::to_string(i);
        QRect at = Cell(i, size);
        b.Properties = {integer("Left", at.left()), integer("Top", at.top())};
        for (const TFormProperty& p : model.Properties) {
            if (p.Name == "Left" || p.Name == "Top" || p.Name.rfind("On", 0) == 0)
                continue;
            // Each button its own copy of the kind's file, as a description stores it.
            auto glyph = std::find_if(std::begin(glyphs), std::end(glyphs), [&](auto& g) { return p.Name == g.first; });
            b.Properties.push_back(glyph == std::end(glyphs) ? p : TFormProperty{p.Name, DataBlock(*glyph->second)});
        }
        root.Children.push_back(std::move(b));
    }
    return WriteFormStream(root);
}

enum TSide { sProgram, sQt, sQtShared, SideCount };
const char* const SideNames[SideCount] = {"program", "Qt, decoding per button", "Qt, one shared icon"};

// The steps Measure runs on either side. Window and the two checks make sense only between Load
// and Free, and Free has to leave the subject ready for another Load.
struct TSubject {
    std::function<void()> Load, Show, Free;
    std::function<QWidget*()> Window;
    std::function<bool()> Hovered, Pressed; // the probe button's state, checked before timing
};

struct TRound {
    double Load = 0, Free = 0, Hover = 0, Press = 0, Repaint = 0, Heap = 0, Resident = 0; // seconds; bytes
};

void MoveTo(QWidget* w, QPoint at)
{
    SendMouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    Application->DoMouseIdle();
    QCoreApplication::processEvents();
}

// One subject through every measurement; false when a check says the step did not do its work.
bool Measure(TSubject& s, int n, QPoint on, QPoint off, int steps, bool countHeap, TRound& out, std::string& error)
{
    if (countHeap) {
        TAllocTally tally;
        {
            TAllocWindow window(tally);
            s.Load();
        }
        out.Heap = double(tally.Live) / n;
        s.Free();
    }
    out.Load = Seconds(s.Load) / n;
    s.Show();
    QWidget* w = s.Window();
    ShowAndSettle(w);
    auto move = [&](QPoint at) { MoveTo(w, at); };
    move(off);
    move(on);
    if (!s.Hovered()) {
        error = "the pointer entering the probe button did not reach it";
        return false;
    }
    std::vector<double> hover, press, repaint;
    for (int i = 0; i < steps; ++i) {
        move(off);
        hover.push_back(Seconds([&] { move(on); }));
    }
    for (int i = 0; i < steps; ++i) {
        press.push_back(Seconds([&] {
            SendMouse(w, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
            QCoreApplication::processEvents();
        }));
        if (i == 0 && !s.Pressed()) {
            error = "a press on the probe button did not reach it";
            return false;
        }
        SendMouse(w, QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < std::max(3, steps / 10); ++i)
        repaint.push_back(Seconds([&] { w->repaint(); }));
    out.Hover = MedianOf(hover);
    out.Press = MedianOf(press);
    out.Repaint = MedianOf(repaint) / n;
    out.Free = Seconds(s.Free) / n;
    Settle();
    return true;
}

// The resident memory a subject adds, per button, with its form built, shown, painted whole and
// its probe hovered and pressed. The heap is trimmed first, which gives every free page back to
// the system; pages still resident in part are not, hence a process of its own for each side.
double ResidentPerButton(TSubject& s, int n, QPoint on)
{
    Settle();
    malloc_trim(0);
    const std::size_t before = StatusKilobytes("VmRSS:");
    s.Load();
    s.Show();
    QWidget* w = s.Window();
    ShowAndSettle(w);
    w->repaint();
    MoveTo(w, on);
    SendMouse(w, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    SendMouse(w, QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    const std::size_t after = StatusKilobytes("VmRSS:");
    s.Free();
    Settle();
    return after > before ? double(after - before) * 1024.0 / n : 0;
}


struct TScaleRow {
    const TPictureKind* Kind = nullptr;
    int N = 0;
    std::vector<TRound> Sides[SideCount];
};

struct TRatio {
    double Median = -1, Low = -1, High = -1;
};

TRatio RatioOf(const TScaleRow& row, TSide against, double TRound::*field)
{
    std::vector<double> r;
    const auto& program = row.Sides[sProgram];
    const auto& other = row.Sides[against];
    for (std::size_t i = 0; i < std::min(program.size(), other.size()); ++i)
        if (other[i].*field > 0 && program[i].*field > 0)
            r.push_back(program[i].*field / (other[i].*field));
    return {MedianOf(r), QuantileOf(r, 0.25), QuantileOf(r, 0.75)};
}

double Median(const std::vector<TRound>& rounds, double TRound::*field)
{
    std::vector<double> v;
    for (const TRound& r : rounds)
        if (r.*field > 0)
            v.push_back(r.*field);
    return MedianOf(v);
}

// The tool buttons' icon, decoded from the kind's files as a Qt program reads pictures.
QIcon IconOf(const TPictureKind& kind, const TQtButtonRecipe& model)
{
    auto pixmap = [&](const QByteArray& file) { return QPixmap::fromImage(QImage::fromData(file, kind.QtFormat)); };
    QIcon icon;
    icon.addPixmap(pixmap(kind.Files[0]), QIcon::Normal, QIcon::Off);
    icon.addPixmap(pixmap(kind.Files[2]), model.CheckBox ? QIcon::Normal : QIcon::Selected, model.CheckBox ? QIcon::On : QIcon::Off);
    icon.addPixmap(pixmap(kind.Files[1]), QIcon::Active, QIcon::Off);
    return icon;
}

// One kind of picture at one N: its description and the three sides built from it.
struct TScaleCase {
    TScaleCase(const TPictureKind& kind, int n, const TFormObject& model, const TQtButtonRecipe& qtModel)
        : Kind(kind), N(n), Size(qtModel.Bounds.size()), Probe(n / 2), Bytes(Description(n, model, Size, kind))
    {
        const QRect probeAt = Cell(Probe, Size);
        On = probeAt.center();
        Off = probeAt.bottomRight() + QPoint(2, 2);
        TSubject& p = Subjects[sProgram];
        p.Load = [this] {
            Program = new TScaleForm(nullptr);
            ReadComponentData(Program, Bytes.data(), Bytes.size());
        };
        p.Show = [this] {
            Program->Show();
            ProgramProbe = dynamic_cast<TQLXImageButton*>(Program->FindComponent("B" + std::to_string(Probe)));
        };
        p.Window = [this] { return WidgetOf(Program); };
        p.Hovered = [this] { return ProgramProbe && ProgramProbe->DrawType() == dtOver; };
        p.Pressed = [this] { return ProgramProbe && ProgramProbe->DrawType() == dtDown; };
        p.Free = [this] {
            delete Program;
            Program = nullptr;
        };
        auto qtSide = [this, &qtModel](TSubject& q, bool shared) {
            q.Load = [this, &qtModel, shared] {
                Qt = new QWidget;
                Qt->setFixedSize(ClientFor(N));
                QIcon once;
                if (shared)
                    once = IconOf(Kind, qtModel);
                for (int i = 0; i < N; ++i) {
                    auto* b = new QToolButton(Qt);
                    b->setGeometry(Cell(i, Size));
                    b->setAutoRaise(true); // the Active image shows only on a raising tool button
                    b->setIconSize(Size);
                    b->setIcon(shared ? once : IconOf(Kind, qtModel));
                    if (i == Probe)
                        QtProbe = b;
                }
            };
            q.Show = [this] { Qt->show(); };
            q.Window = [this] { return Qt; };
            q.Hovered = [this] { return QtProbe && QtProbe->underMouse(); };
            q.Pressed = [this] { return QtProbe && QtProbe->isDown(); };
            q.Free = [this] {
                delete Qt;
                Qt = nullptr;
            };
        };
        qtSide(Subjects[sQt], false);
        qtSide(Subjects[sQtShared], true);
    }
    ~TScaleCase()
    {
        delete Program;
        delete Qt;
    }
    TScaleCase(const TScaleCase&) = delete;
    TScaleCase& operator=(const TScaleCase&) = delete;

    const TPictureKind& Kind;
    const int N;
    const QSize Size;
    const int Probe;
    std::vector<std::uint8_t> Bytes;
    QPoint On, Off;
    TScaleForm* Program = nullptr;
    TQLXImageButton* ProgramProbe = nullptr;
    QWidget* Qt = nullptr;
    QToolButton* QtProbe = nullptr;
    TSubject Subjects[SideCount];
};

// The model button of the main form's description; null when it has none.
const TFormObject* ModelButton(const TFormObject& tree)
{
    auto model = std::find_if(tree.Children.begin(), tree.Children.end(),
                              [](const TFormObject& c) { return c.Name == "QLXImageButton2"; });
    return model == tree.Children.end() ? nullptr : &*model;
}

// Resident memory is measured in a process of the bench's own for each side, started afresh:
// in one process a side would build in the pages the side before it freed and left resident.
// The child's stdout comes back through a pipe; its last "resident" line is the figure.
double ResidentInChild(std::size_t kind, int n, TSide side, std::string& error)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        error = "cannot find the bench's own executable";
        return -1;
    }
    self[length] = 0;
    std::string option = "--scale-resident=" + std::to_string(kind) + "," + std::to_string(n) + "," + std::to_string(int(side));
    char* argv[] = {self, option.data(), nullptr};
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = "cannot make a pipe";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int e = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (e == 0) {
        char buffer[512];
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;)
            if (got > 0)
                text.append(buffer, std::size_t(got));
            else if (errno != EINTR)
                break;
    }
    close(out[0]);
    if (e != 0) {
        error = std::string("cannot start the bench for resident memory: ") + std::strerror(e);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::size_t at = text.rfind("resident ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        error = "the resident-memory run did not finish: " + text;
        return -1;
    }
    return std::strtod(text.c_str() + at + 9, nullptr);
}

// Reading one kind of picture against reading the 8-bit ones: the program alone reads each kind's
// description in turn, the order turning each round, so that the two reads of a ratio are
// seconds apart and neither follows a side the other does not (the rows above are minutes apart,
// each after the Qt sides of its own kind). Each kind is read once untimed first.
bool LoadKindsInTurn(const std::vector<TPictureKind>& all, const TFormObject& model, const TQtButtonRecipe& qtModel,
                     const TScaleOptions& options, std::vector<TScaleTarget>& targets)
{
    std::vector<const TPictureKind*> kinds;
    for (const TPictureKind& kind : all)
        if (!options.Smoke || &kind == &all.front() || &kind == &all.back())
            kinds.push_back(&kind);
    std::printf("\nLoading per button, the program reading each kind's description in turn (the order turning each\n"
                "round); xN = the kind / the 8-bit one read in the same round, median [p25..p75].\n  %6s", "N");
    for (const TPictureKind* kind : kinds)
        std::printf(" | %-30s", kind->Name);
    std::printf("\n");
    for (int n : options.Sizes) {
        if (n < 1000 && !options.Smoke)
            continue;
        const int rounds = options.Smoke ? 1 : options.KindsInTurnRounds > 0 ? options.KindsInTurnRounds : n >= 10000 ? 5 : 9;
        std::vector<std::unique_ptr<TScaleCase>> cases;
        std::vector<std::vector<double>> loads(kinds.size());
        try {
            for (const TPictureKind* kind : kinds)
                cases.push_back(std::make_unique<TScaleCase>(*kind, n, model, qtModel));
            for (auto& c : cases) {
                c->Subjects[sProgram].Load();
                c->Subjects[sProgram].Free();
            }
            for (int round = 0; round < rounds; ++round)
                for (std::size_t k = 0; k < kinds.size(); ++k) {
                    const std::size_t which = (k + std::size_t(round)) % kinds.size();
                    TSubject& program = cases[which]->Subjects[sProgram];
                    loads[which].push_back(Seconds(program.Load) / n);
                    program.Free();
                }
        } catch (const Exception& e) {
            std::fprintf(stderr, "scale: the kinds in turn at N=%d: %s\n", n, e.Message().c_str());
            return false;
        }
        std::printf("  %6d", n);
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            std::vector<double> r;
            for (int round = 0; round < rounds; ++round)
                r.push_back(loads[k][std::size_t(round)] / loads[0][std::size_t(round)]);
            char text[64];
            std::snprintf(text, sizeof text, "%7.2f us x%.2f [%.2f..%.2f]", MedianOf(loads[k]) * 1e6, MedianOf(r),
                          QuantileOf(r, 0.25), QuantileOf(r, 0.75));
            std::printf(" | %-30s", text);
            if (n == 5000 && k > 0)
                targets.push_back({std::string("scale: loading per button at N = 5000, ") + kinds[k]->Name, MedianOf(r),
                                   QuantileOf(r, 0.25), QuantileOf(r, 0.75), 1.00, "the program, 8-bit BMP in turn"});
        }
        std::printf("\n");
    }
    return true;
}

} // namespace

bool RunScale(const TQtFormRecipe& recipe, const TScaleOptions& options, std::vector<TScaleTarget>& targets)
{
    RegisterClass(TQLXImageButton::StaticClass());
    TResourceData form = FindResource("TFORM1");
    TFormObject tree = ReadFormStream(form.data(), form.size());
    const TFormObject* model = ModelButton(tree);
    if (!model) {
        std::fprintf(stderr, "scale: the main form has no QLXImageButton2\n");
        return false;
    }
    const TQtButtonRecipe& qtModel = recipe.Buttons.at(1);
    const std::vector<TPictureKind> kinds = PictureKinds(qtModel);

    if (options.KindsInTurnOnly)
        return LoadKindsInTurn(kinds, *model, qtModel, options, targets);
    std::vector<TScaleRow> rows;
    bool ok = true;
    for (const TPictureKind& kind : kinds) {
        if (options.Smoke && &kind != &kinds.front() && &kind != &kinds.back())
            continue;
        for (int n : options.Sizes) {
            TScaleRow row;
            row.Kind = &kind;
            row.N = n;
            TScaleCase sc(kind, n, *model, qtModel);
            TSubject* subjects = sc.Subjects;
            const int rounds = options.Smoke ? 1 : n >= 5000 ? options.Rounds / 2 + 1 : options.Rounds;
            const int steps = options.Smoke ? 3 : 40;
            const int ResidentRounds = std::min(rounds, 3);
            for (int round = 0; round < rounds && ok; ++round) {
                TRound results[SideCount];
                std::string error;
                // Who goes first turns, so a slow spell falls on every side alike.
                for (int k = 0; k < SideCount && ok; ++k) {
                    const TSide side = TSide((k + round) % SideCount);
                    bool done = false;
                    try {
                        done = Measure(subjects[side], n, sc.On, sc.Off, steps, round == 0 && AllocCountingAvailable(),
                                       results[side], error);
                    } catch (const Exception& e) {
                        error = e.Message();
                        delete sc.Program;
                        sc.Program = nullptr;
                    }
                    if (!done) {
                        std::fprintf(stderr, "scale %s N=%d, %s: %s\n", kind.Name, n, SideNames[side], error.c_str());
                        ok = false;
                    }
                }
                // Each side in a fresh process of its own, in the first rounds (the figures vary little).
                if (ok && round < ResidentRounds)
                    for (int k = 0; k < SideCount && ok; ++k) {
                        const TSide side = TSide((k + round) % SideCount);
                        results[side].Resident = ResidentInChild(std::size_t(&kind - kinds.data()), n, side, error);
                        if (results[side].Resident < 0) {
                            std::fprintf(stderr, "scale %s N=%d, %s: %s\n", kind.Name, n, SideNames[side], error.c_str());
                            ok = false;
                        }
                    }
                for (int side = 0; side < SideCount; ++side)
                    row.Sides[side].push_back(results[side]);
            }
            rows.push_back(std::move(row));
            if (!ok)
                break;
        }
        if (!ok)
            break;
    }

    std::printf("\nScale: N image buttons read from a description (each with its own copy of three 80 x 60 pictures)\n"
                "against N QToolButtons with icons, offscreen, for each kind of picture; Qt decodes each\n"
                "button's pictures, or (shared) each picture once for one icon that every button shows.\n"
                "Per button or per step, medians over rounds; xN = program / Qt, paired per round, median [p25..p75].\n"
                "Resident memory: each side in a fresh process of its own; the window's backing store is in it.\n");
    auto cell = [](const TRatio& r) {
        char text[48];
        std::snprintf(text, sizeof text, "x%.2f [%.2f..%.2f]", r.Median, r.Low, r.High);
        return std::string(text);
    };
    const TPictureKind* shown = nullptr;
    for (const TScaleRow& row : rows) {
        if (row.Kind != shown) {
            shown = row.Kind;
            std::printf("  %s\n  %6s | %-30s | %-30s | %-30s | %-30s | %-30s | %-40s | %-40s | %s\n", shown->Name, "N",
                        "loading per button", "freeing per button", "hover step", "press", "full repaint per button",
                        "heap per button (Qt; shared)", "resident per button (Qt; shared)", "backing store");
        }
        auto col = [&](double TRound::*f) {
            char text[64];
            std::snprintf(text, sizeof text, "%7.2f us %s", Median(row.Sides[sProgram], f) * 1e6,
                          cell(RatioOf(row, sQt, f)).c_str());
            return std::string(text);
        };
        // Heap is counted in the first round; resident memory is the median of its rounds.
        auto figure = [&](TSide side, double TRound::*f) {
            return f == &TRound::Resident ? Median(row.Sides[side], f) : row.Sides[side][0].*f;
        };
        auto memory = [&](double TRound::*f) {
            const double mine = figure(sProgram, f), qt = figure(sQt, f), shared = figure(sQtShared, f);
            char text[96] = "not counted";
            if (mine > 0 && qt > 0 && shared > 0)
                std::snprintf(text, sizeof text, "%5.1f KB x%.2f; x%.2f (%.1f; %.1f KB)", mine / 1024, mine / qt, mine / shared,
                              qt / 1024, shared / 1024);
            return std::string(text);
        };
        // The offscreen window's pixels, 4 bytes each: what every side's resident figure holds.
        const QSize client = ClientFor(row.N);
        const double backing = 4.0 * client.width() * client.height() / row.N;
        std::printf("  %6d | %-30s | %-30s | %-30s | %-30s | %-30s | %-40s | %-40s | %4.1f KB\n", row.N,
                    col(&TRound::Load).c_str(), col(&TRound::Free).c_str(), col(&TRound::Hover).c_str(),
                    col(&TRound::Press).c_str(), col(&TRound::Repaint).c_str(), memory(&TRound::Heap).c_str(),
                    memory(&TRound::Resident).c_str(), backing / 1024);
        const std::string at = std::string(" at N = ") + std::to_string(row.N) + ", " + row.Kind->Name;
        auto target = [&](const char* what, TSide against, double TRound::*f, double limit) {
            TRatio r = RatioOf(row, against, f);
            targets.push_back({what + at, r.Median, r.Low, r.High, limit,
                               against == sQt ? "Qt tool buttons, same N" : "Qt, one shared icon, same N"});
        };
        auto memoryTarget = [&](const char* what, TSide against, double TRound::*f, double limit) {
            const double mine = row.Sides[sProgram][0].*f, other = row.Sides[against][0].*f;
            const char* whom = against == sQt ? "Qt tool buttons, same N" : "Qt, one shared icon, same N";
            if (f == &TRound::Resident) {
                if (TRatio r = RatioOf(row, against, f); r.Median > 0)
                    targets.push_back({what + at, r.Median, r.Low, r.High, limit, whom});
            } else if (mine > 0 && other > 0) {
                targets.push_back({what + at, mine / other, mine / other, mine / other, limit, whom});
            }
        };
        if (row.N == 5000) {
            target("scale: loading per button", sQt, &TRound::Load, 0.50);
            target("scale: hover step", sQt, &TRound::Hover, 0.40);
        }
        if (row.N >= 1000) {
            memoryTarget("scale: heap per button", sQt, &TRound::Heap, 0.80);
            memoryTarget("scale: resident per button", sQt, &TRound::Resident, 1.00);
            memoryTarget("scale: heap per button", sQtShared, &TRound::Heap, 1.00);
            memoryTarget("scale: resident per button", sQtShared, &TRound::Resident, 1.00);
        }
    }
    if (ok)
        ok = LoadKindsInTurn(kinds, *model, qtModel, options, targets);
    return ok;
}

// A child run's argument KIND,N,LAST, and the model button and kinds it measures with.
struct TChildRun {
    long Kind = -1, N = -1, Last = -1;
    TFormObject Tree;
    const TFormObject* Model = nullptr;
    const TQtButtonRecipe& QtModel;
    std::vector<TPictureKind> Kinds;

    TChildRun(const TQtFormRecipe& recipe, const char* run) : QtModel(recipe.Buttons.at(1))
    {
        char* end = nullptr;
        Kind = std::strtol(run, &end, 10);
        N = *end == ',' ? std::strtol(end + 1, &end, 10) : -1;
        Last = *end == ',' ? std::strtol(end + 1, &end, 10) : -1;
        FWhole = !*end;
        RegisterClass(TQLXImageButton::StaticClass());
        TResourceData form = FindResource("TFORM1");
        Tree = ReadFormStream(form.data(), form.size());
        Model = ModelButton(Tree);
        Kinds = PictureKinds(QtModel);
    }
    // Whether it names a run whose last number lies in [0, lastEnd).
    bool Valid(long lastEnd) const
    {
        return FWhole && Kind >= 0 && std::size_t(Kind) < Kinds.size() && N >= 1 && N <= 1000000 && Last >= 0 &&
               Last < lastEnd && Model;
    }
    const TPictureKind& KindOf() const { return Kinds[std::size_t(Kind)]; }

private:
    bool FWhole = false;
};

int RunScaleResident(const TQtFormRecipe& recipe, const char* run)
{
    const TChildRun child(recipe, run);
    if (!child.Valid(SideCount)) {
        std::fprintf(stderr, "--scale-resident=KIND,N,SIDE: no such run: %s\n", run);
        return 2;
    }
    const int n = int(child.N);
    const TFormObject* model = child.Model;
    const TQtButtonRecipe& qtModel = child.QtModel;
    const long side = child.Last;
    const TPictureKind& kind = child.KindOf();
    // The same in every child before the measurement: each side through once at one button (the
    // first font, style, icon and reader uses), then the description of the measured N, which only
    // the program reads but every side's heap has seen made.
    {
        TScaleCase warm(kind, 1, *model, qtModel);
        for (TSubject& s : warm.Subjects)
            ResidentPerButton(s, 1, warm.On);
    }
    TScaleCase sc(kind, int(n), *model, qtModel);
    const double perButton = ResidentPerButton(sc.Subjects[side], int(n), sc.On);
    std::printf("resident %.1f\n", perButton);
    std::fflush(stdout);
    return 0;
}

int RunScaleLoads(const TQtFormRecipe& recipe, const char* run)
{
    const TChildRun child(recipe, run);
    if (!child.Valid(1001) || child.Last < 1) {
        std::fprintf(stderr, "--scale-loads=KIND,N,ROUNDS: no such run: %s\n", run);
        return 2;
    }
    const long n = child.N, rounds = child.Last;
    TScaleCase sc(child.KindOf(), int(n), *child.Model, child.QtModel);
    TSubject& program = sc.Subjects[sProgram];
    std::vector<double> loads;
    for (long i = 0; i < rounds; ++i) {
        loads.push_back(Seconds(program.Load) / double(n));
        program.Free();
    }
    std::printf("%s, N = %ld: loading per button %.2f us, median of %ld (%.1f KB of description a button)\n",
                sc.Kind.Name, n, MedianOf(loads) * 1e6, rounds, double(sc.Bytes.size()) / double(n) / 1024);
    return 0;
}
