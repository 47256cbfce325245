// The control's palette registration, the form opened as a designer opens it, what the designer
// shows of the image buttons, and the preview tool that hosts the form the way a designer does.
#include "Project1.h"
#include "QLXImageButton.h"
#include "Unit1.h"
#include "TestSupport.h"
#include "designer.h"
#include "formstream.h"
#include "reader.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace qlx;

namespace {

// Returns the first visible top-level widget, or null when the application shows none. The tests
// use null as proof that a form stayed hidden.
QWidget* TheVisibleWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return w;
    return nullptr;
}

// ---- registration ----------------------------------------------------------------------------

std::vector<std::pair<String, TComponentClasses>> gRegistered;

// Stands in for a designer's palette: each call adds one entry, so both a missing and a repeated
// registration show up in the size of the list.
void RecordRegistration(const String& page, const TComponentClasses& classes)
{
    gRegistered.emplace_back(page, classes);
}

class Registration : public testing::Test {
protected:
    // The list is a global that outlives a test, so entries from an earlier test would spoil the
    // counts.
    void SetUp() override { gRegistered.clear(); }
};

// Takes a plain function pointer, so only functions and lambdas without captures can be passed.
void ExpectInvalidRegistration(void (*call)())
{
    ExpectRaises<EComponentError>(call, "Invalid component registration");
}

TEST_F(Registration, WithoutADesignerRaisesInvalidComponentRegistration)
{
    // The whole test rests on no hook being installed at the start; a leftover one would receive
    // the calls below instead of letting them raise.
    ASSERT_EQ(RegisterComponentsProc, nullptr);
    ExpectInvalidRegistration([] { Register(); });
    ExpectInvalidRegistration([] { RegisterComponents("Any page", {}); });
    {
        TRegistrationHook hook(RecordRegistration);
    }
    // A designer that has gone leaves no hook behind.
    ExpectInvalidRegistration([] { Register(); });
    // Covers the hook's lifetime too: installing and removing it must not register anything by
    // itself.
    EXPECT_TRUE(gRegistered.empty());
}

TEST_F(Registration, UnderADesignerOffersExactlyTheImageButtonOnItsPage)
{
    TRegistrationHook hook(RecordRegistration);
    Register();
    // Asserted, not just expected, because the next lines index the first entry.
    ASSERT_EQ(gRegistered.size(), 1u);
    EXPECT_EQ(gRegistered[0].first, "QLX Component");
    EXPECT_EQ(gRegistered[0].second, TComponentClasses{TQLXImageButton::StaticClass()});
}

TEST_F(Registration, AnErrorOfTheDesignerReachesTheCaller)
{
    // This hook throws instead of recording, so the test passes only if Register lets the
    // exception through with its type and message intact.
    TRegistrationHook hook([](const String&, const TComponentClasses&) { throw EComponentError("Palette full"); });
    ExpectRaises<EComponentError>([] { Register(); }, "Palette full");
}

// ---- opening a form in a designer -----------------------------------------------------------

class Designing : public TFreshApplication {};

// Takes the steps one by one instead of calling Create, which the tests use for a running form:
// construct with 0, call AfterConstruction, then let ReadDesignedComponent fill the form. The
// result is expected to be marked as designing throughout. The caller owns the form.
std::unique_ptr<TForm1> OpenDesignedForm1()
{
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    form->AfterConstruction();
    ReadDesignedComponent(form.get());
    return form;
}

TEST_F(Designing, EveryComponentOfTheOpenedFormIsDesigningAndNoneOfTheRunningOne)
{
    auto designed = OpenDesignedForm1();
    std::unique_ptr<TForm1> running(Create<TForm1>(nullptr));
    // Both forms are alive at the same time, so a mark that leaked from one into the other would
    // be caught.
    for (TForm1* form : {designed.get(), running.get()}) {
        bool expected = form == designed.get();
        SCOPED_TRACE(expected ? "designed" : "running");
        EXPECT_EQ(form->IsDesigning(), expected);
        // Without a fixed count the loop below would pass on a form that was read without its
        // components.
        ASSERT_EQ(form->ComponentCount(), 9);
        for (int i = 0; i < form->ComponentCount(); ++i)
            EXPECT_EQ(form->Components(i)->IsDesigning(), expected) << form->Components(i)->Name();
        EXPECT_NE(form->QLXImageButton9, nullptr);
    }
    // A designer never shows the form as a window of its own.
    designed->Show();
    EXPECT_EQ(TheVisibleWindow(), nullptr);
}

// Records, at its first stored property, whether the reader had marked it already.
class TDesignProbe : public TComponent {
    // Declares StaticClass and ClassType, which are defined after the class.
    QLX_DECLARE_CLASS_INFO
public:
    explicit TDesignProbe(TComponent* owner) : TComponent(owner) {}
    int Mark() const { return FMark; }
    // Only the first call looks at the designing mark. Later calls change the value but leave the
    // recorded answer alone, so a mark set after the first property cannot hide the wrong order.
    void SetMark(int value)
    {
        if (!FSeen)
            DesigningAtFirstProperty = IsDesigning();
        FSeen = true;
        FMark = value;
    }
    // Also false when SetMark was never called, which is why the test checks the value of Mark as
    // well.
    bool DesigningAtFirstProperty = false;
private:
    int FMark = 0;
    bool FSeen = false;
};

TClass TDesignProbe::StaticClass()
{
    // A function-local static gives the class one info object with a stable address. The published
    // name "Mark" must match the property name used in the tree that the reader is given.
    static const TClassInfo info{"TDesignProbe", TComponent::StaticClass(), Creator<TDesignProbe>(),
                                 {Published("Mark", &TDesignProbe::Mark, &TDesignProbe::SetMark)}};
    return &info;
}
TClass TDesignProbe::ClassType() const { return StaticClass(); }

TEST_F(Designing, TheReaderMarksEachComponentBeforeItsFirstPropertyOnlyUnderADesigningRoot)
{
    // The tree names its children by class name only, so the class has to be registered before the
    // reader can create them.
    RegisterClass(TDesignProbe::StaticClass());
    // A small form tree built by hand: a root with two probes, each storing Mark = 7. Two children
    // show that the marking is not limited to the first one.
    TFormObject tree;
    tree.ClassName = "TComponent";
    tree.Name = "Root";
    for (const char* name : {"Probe1", "Probe2"}) {
        TFormObject child;
        child.ClassName = "TDesignProbe";
        child.Name = name;
        TFormValue mark;
        mark.Type = TValueType::vaInt8;
        mark.Int = 7;
        child.Properties.push_back({"Mark", mark});
        tree.Children.push_back(child);
    }
    // The same tree is read twice, so the root's mark is the only thing that differs between the
    // passes.
    for (bool designing : {true, false}) {
        SCOPED_TRACE(designing ? "designing root" : "running root");
        TComponent root(nullptr);
        // Must come before ReadRoot, because the reader is expected to carry the root's mark over
        // to each component it creates.
        root.SetDesigning(designing);
        TReader(&root).ReadRoot(tree);
        ASSERT_EQ(root.ComponentCount(), 2);
        for (int i = 0; i < 2; ++i) {
            auto* probe = dynamic_cast<TDesignProbe*>(root.Components(i));
            ASSERT_NE(probe, nullptr);
            EXPECT_EQ(probe->Mark(), 7);
            EXPECT_EQ(probe->DesigningAtFirstProperty, designing) << probe->Name();
            EXPECT_EQ(probe->IsDesigning(), designing) << probe->Name();
        }
    }
}

// ---- what a designer shows -------------------------------------------------------------------

struct TLookCounts {
    int Mismatches = 0;      // pixels that are neither what the glyph nor what the frame allows
    int FrameBlack = 0;      // uncovered outermost pixels that are black
    int FrameGaps = 0;       // uncovered outermost pixels that show the background
};

// Walks the control's area in a rendering: where the glyph is drawn it must show, elsewhere the
// outermost ring may hold black dashes and everything else must be the background.
TLookCounts InspectLook(const TBitmap& image, int left, int top, int width, int height, const TBitmap* glyph,
                        int glyphX, int glyphY, bool transparent, TColor background)
{
    TLookCounts counts;
    // The see-through colour is that of the glyph's bottom left pixel. With no glyph or an empty
    // one it is clNone.
    TColor seeThrough = glyph && !glyph->Empty() ? glyph->Pixel(0, glyph->Height() - 1) : clNone;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            TColor shown = image.Pixel(left + x, top + y);
            // Coordinates may fall outside the glyph and are then expected to give clNone. With a
            // glyph at 10,5 the control's corner 0,0 asks for pixel -10,-5, which counts as not
            // covered.
            TColor g = glyph ? glyph->Pixel(x - glyphX, y - glyphY) : clNone;
            // In a transparent glyph, pixels of the see-through colour count as uncovered, so the
            // background or the frame may show there.
            bool covered = g != clNone && !(transparent && g == seeThrough);
            bool ring = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            // Covered pixels are judged first, so a black glyph pixel on the border is compared
            // with the glyph and never counted as frame.
            if (covered) {
                counts.Mismatches += shown != g;
            } else if (ring && shown == clBlack) {
                ++counts.FrameBlack;
            } else if (shown == background) {
                // Adds 1 on the outermost ring and 0 inside it. Background inside the ring is
                // correct but is not counted anywhere.
                counts.FrameGaps += ring;
            } else {
                // This includes black inside the ring, so a frame thicker than one pixel or drawn
                // in the wrong place is a mismatch.
                ++counts.Mismatches;
            }
        }
    return counts;
}

// A null name leaves the bitmap as it is, so a freshly made one stays empty and serves as "no
// glyph".
void LoadBitmap(TBitmap& bitmap, const char* resource)
{
    if (resource)
        LoadResourceBitmap(bitmap, resource);
}

struct TFrameCase {
    const char* Name;
    bool Designing;
    const char* Glyph; // resource, or null for none
    int Width, Height;
    bool Center, Transparent;
    // Where the glyph is expected to appear, relative to the control. For the centred case a 40 by
    // 40 glyph in a 60 by 50 control gives (60 - 40) / 2 = 10 and (50 - 40) / 2 = 5.
    int GlyphX, GlyphY;
    bool FrameShows;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TFrameCase& c, std::ostream* os) { *os << c.Name; }

class FrameLook : public TFreshApplication, public testing::WithParamInterface<TFrameCase> {};

TEST_P(FrameLook, DashedBlackOutlineWhereverTheGlyphLeavesTheBorderFree)
{
    const TFrameCase& c = GetParam();
    std::unique_ptr<TForm> form(new TForm(nullptr, 0));
    form->AfterConstruction();
    // The client area leaves a margin around every case: the widest control ends at 10 + 69 = 79
    // and the tallest at 10 + 50 = 60. Pixel 0,0 is therefore always plain form background.
    form->SetClientWidth(120);
    form->SetClientHeight(90);
    auto* button = Create<TQLXImageButton>(form.get());
    button->SetParent(form.get());
    // Switched off before the bounds and the glyph are set, so that the control keeps the size of
    // the case and does not take that of the glyph. The width check at the end confirms it.
    button->SetAutoSize(false);
    button->SetBounds(10, 10, c.Width, c.Height);
    button->SetCenter(c.Center);
    button->SetTransparent(c.Transparent);
    TBitmap glyph;
    LoadBitmap(glyph, c.Glyph);
    button->SetGlyph(&glyph);
    // Only the form is marked here, so the mark has to reach the button through it for the frame
    // to appear.
    form->SetDesigning(c.Designing);

    TBitmap image;
    form->PaintTo(image);
    TColor background = image.Pixel(0, 0);
    // InspectLook tests for black before it tests for background, so on a black form the gaps
    // would be counted as dashes.
    ASSERT_NE(background, clBlack);
    TLookCounts counts = InspectLook(image, 10, 10, c.Width, c.Height, c.Glyph ? &glyph : nullptr, c.GlyphX, c.GlyphY,
                                     c.Transparent, background);
    EXPECT_EQ(counts.Mismatches, 0);
    // The limits are deliberately loose. The ring of a 60 by 30 control has 2 * 60 + 2 * 28 = 176
    // pixels, and more than 10 of each kind rules out both a solid line and a few stray dots.
    if (c.FrameShows) {
        // Dashes, not a solid line: both ink and gaps along the free border.
        EXPECT_GT(counts.FrameBlack, 10);
        EXPECT_GT(counts.FrameGaps, 10);
    } else {
        // Gaps are not checked here: a running control without a glyph shows background all along
        // its border, while a covering glyph leaves none.
        EXPECT_EQ(counts.FrameBlack, 0);
    }
    EXPECT_EQ(button->Width(), c.Width);
}

// The two running cases repeat the empty and the transparent set-up with only the designing mark
// changed. The opaque glyph hides the whole ring, so no frame is expected even in a designer.
INSTANTIATE_TEST_SUITE_P(Controls, FrameLook, testing::Values(
    TFrameCase{"EmptyGlyph", true, nullptr, 60, 30, false, false, 0, 0, true},
    TFrameCase{"SmallerCentredGlyph", true, "QLXImageButton8.Glyph", 60, 50, true, false, 10, 5, true},
    TFrameCase{"SmallerGlyphInTheCorner", true, "QLXImageButton8.Glyph", 60, 50, false, false, 0, 0, true},
    TFrameCase{"TransparentGlyphOfTheControlsSize", true, "QLXImageButton9.Glyph", 40, 40, false, true, 0, 0, true},
    TFrameCase{"OpaqueGlyphOfTheControlsSizeCoversIt", true, "QLXImageButton1.Glyph", 69, 37, false, false, 0, 0, false},
    TFrameCase{"RunningEmptyGlyphHasNone", false, nullptr, 60, 30, false, false, 0, 0, false},
    TFrameCase{"RunningTransparentGlyphHasNone", false, "QLXImageButton9.Glyph", 40, 40, false, true, 0, 0, false}),
    [](const testing::TestParamInfo<TFrameCase>& info) { return std::string(info.param.Name); });

enum class TArrange { Press, Hover, Disable };

struct TMainButtonCase {
    const char* Button;
    // Carried out in order: a button that is hovered and then disabled must end up with its
    // disabled look.
    std::vector<TArrange> Steps;
    const char* GlyphOver;    // given before the steps, when not null
    const char* GlyphDisable; // likewise
    const char* Designed;     // the bitmap a designer shows
    // May equal the designed bitmap. The test then skips the check that the two can be told apart.
    const char* Running;      // the one the running program shows in the same state
};

// Each button is put in a state that the running program draws differently, or not at all
// differently, from what a designer must show.
const std::vector<TMainButtonCase>& MainButtonCases()
{
    static const std::vector<TMainButtonCase> cases = {
        {"QLXImageButton1", {TArrange::Press}, nullptr, nullptr, "QLXImageButton1.Glyph", "QLXImageButton1.GlyphDown"},
        {"QLXImageButton2", {TArrange::Hover}, nullptr, nullptr, "QLXImageButton2.Glyph", "QLXImageButton2.GlyphOver"},
        {"QLXImageButton3", {TArrange::Hover, TArrange::Disable}, nullptr, "QLXImageButton3.GlyphDown",
         "QLXImageButton3.Glyph", "QLXImageButton3.GlyphDown"},
        {"QLXImageButton8", {TArrange::Disable}, nullptr, "QLXImageButton9.Glyph", "QLXImageButton8.GlyphDown",
         "QLXImageButton9.Glyph"},
        {"QLXImageButton9", {TArrange::Press}, "QLXImageButton9.GlyphDown", nullptr, "QLXImageButton9.Glyph",
         "QLXImageButton9.Glyph"},
    };
    return cases;
}

// Brings one button into the state its case describes. Glyphs go in before the steps, and the
// return type is void because the ASSERT macros leave the function with a plain return.
void Arrange(TQLXImageButton* button, const TMainButtonCase& c)
{
    // A designed control takes no input, so its state is arranged as the program would have it.
    const bool designing = button->IsDesigning();
    button->SetDesigning(false, false);
    TBitmap bitmap;
    if (c.GlyphOver) {
        LoadBitmap(bitmap, c.GlyphOver);
        button->SetGlyphOver(&bitmap);
    }
    if (c.GlyphDisable) {
        LoadBitmap(bitmap, c.GlyphDisable);
        button->SetGlyphDisable(&bitmap);
    }
    for (TArrange step : c.Steps)
        switch (step) {
        case TArrange::Press:
            button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(5, 5));
            // Proves that the press took effect. Otherwise the designed form could pass simply
            // because the button was never down.
            ASSERT_EQ(button->DrawType(), dtDown);
            break;
        case TArrange::Hover:
            button->Perform(CM_MOUSEENTER);
            ASSERT_EQ(button->DrawType(), dtOver);
            break;
        case TArrange::Disable:
            button->SetEnabled(false);
            break;
        }
    // Puts the mark back only after the state is in place, so the painting has to deal with a
    // designed control that is pressed, hovered or disabled.
    button->SetDesigning(designing, false);
}

class MainFormLook : public TFreshApplication, public testing::WithParamInterface<bool> {};

TEST_P(MainFormLook, DesignerShowsGlyphDownForACheckedCheckBoxAndGlyphOtherwiseWhateverTheState)
{
    bool designing = GetParam();
    // Created before the form, so that the final check covers message boxes from loading,
    // arranging, painting and releasing alike.
    TBoxRecorder boxes;
    std::unique_ptr<TForm1> form = designing ? OpenDesignedForm1() : std::unique_ptr<TForm1>(Create<TForm1>(nullptr));
    // All buttons are arranged before the single painting, so one picture holds every state.
    for (auto& c : MainButtonCases()) {
        auto* button = dynamic_cast<TQLXImageButton*>(form->FindComponent(c.Button));
        ASSERT_NE(button, nullptr) << c.Button;
        Arrange(button, c);
    }
    TBitmap image;
    form->PaintTo(image);
    TColor background = image.Pixel(0, 0);
    for (auto& c : MainButtonCases()) {
        SCOPED_TRACE(c.Button);
        // The dynamic_cast in the first loop has already proved the type and that the button
        // exists.
        auto* button = static_cast<TQLXImageButton*>(form->FindComponent(c.Button));
        TBitmap expected, other;
        LoadBitmap(expected, designing ? c.Designed : c.Running);
        // The bitmap of the other mode, used as a counter-check. For QLXImageButton1 a designer
        // must show Glyph and not GlyphDown, and the running form the reverse.
        LoadBitmap(other, designing ? c.Running : c.Designed);
        // Equal sizes mean that the glyph fills the control, which is why InspectLook is given the
        // offset 0,0.
        ASSERT_EQ(button->Width(), expected.Width());
        ASSERT_EQ(button->Height(), expected.Height());
        TLookCounts counts = InspectLook(image, button->Left(), button->Top(), button->Width(), button->Height(), &expected,
                                         0, 0, button->Transparent(), background);
        EXPECT_EQ(counts.Mismatches, 0);
        // The frame shows only where the transparent glyph lets it, and only in the designer.
        EXPECT_EQ(counts.FrameBlack > 0, designing && button->Transparent());
        // Turning one side into a string compares the text; two const char pointers would only
        // compare addresses.
        if (std::string(c.Designed) != c.Running) {
            TLookCounts wrong = InspectLook(image, button->Left(), button->Top(), button->Width(), button->Height(),
                                            &other, 0, 0, button->Transparent(), background);
            EXPECT_GT(wrong.Mismatches, 0) << "the two bitmaps cannot be told apart";
        }
        // Ends the presses made by Arrange. Buttons that were not pressed get the message too.
        button->Perform(WM_LBUTTONUP, 0, MakePointParam(5, 5));
    }
    EXPECT_TRUE(boxes.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, MainFormLook, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Designed" : "Running"; });

// ---- pointer tracking ------------------------------------------------------------------------

class Tracking : public TFreshApplication, public testing::WithParamInterface<bool> {};

TEST_P(Tracking, APointerOverADesignedControlReachesNoControl)
{
    bool designing = GetParam();
    std::unique_ptr<TForm> form(new TForm(nullptr, 0));
    form->AfterConstruction();
    form->SetBounds(50, 50, 200, 120);
    auto* button = Create<TQLXImageButton>(form.get());
    button->SetParent(form.get());
    button->SetAutoSize(false);
    button->SetBounds(20, 20, 60, 40);
    // Marks the button alone. The form stays a running one, because a designed form is not shown
    // as a window and there would be nothing to send the pointer event to.
    button->SetDesigning(designing);
    form->Show();
    QWidget* window = TheVisibleWindow();
    ASSERT_NE(window, nullptr);
    // Lies inside the button, which spans 20 to 79 across and 20 to 59 down in the form.
    QPoint local(40, 35);
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(window->mapToGlobal(local)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    // The event alone is not enough: pending messages and the idle mouse handling are run before
    // the tracked control and the hover state are read.
    Application->ProcessMessages();
    Application->DoMouseIdle();
    EXPECT_EQ(Application->MouseControl(), designing ? nullptr : button);
    EXPECT_EQ(button->DrawType(), designing ? dtUp : dtOver);
    form->Hide();
}

INSTANTIATE_TEST_SUITE_P(Modes, Tracking, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Designed" : "Running"; });

// ---- the running program ---------------------------------------------------------------------

class Program : public TFreshApplication {};

TEST_F(Program, StartingAndRunningRegistersNothingAndRaisesNothing)
{
    // This fixture does not share the Registration set-up, so the list is cleared here.
    gRegistered.clear();
    // With a hook installed, a registration made by the running program would be recorded instead
    // of raising, and the empty list then proves that none was made.
    TRegistrationHook hook(RecordRegistration);
    TBoxRecorder boxes;
    bool ran = false;
    // Stays at -1 if the timer does not fire or finds no form, so the later comparison with 0
    // fails instead of passing by default.
    int designingComponents = -1;
    // Queued before ProjectMain is entered and fired by its message loop. Capturing by reference
    // works because ProjectMain returns while these locals still exist.
    QTimer::singleShot(50, [&] {
        ran = Form1 && Form1->Visible();
        if (Form1) {
            designingComponents = Form1->IsDesigning();
            for (int i = 0; i < Form1->ComponentCount(); ++i)
                designingComponents += Form1->Components(i)->IsDesigning();
        }
        // Outside the check for the form, so the loop ends and the test cannot hang even when no
        // form was created.
        Application->Terminate();
    });
    EXPECT_EQ(ProjectMain(), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(designingComponents, 0);
    EXPECT_TRUE(gRegistered.empty());
    EXPECT_TRUE(boxes.Boxes.empty());
    Form1 = nullptr;
}

// ---- the preview tool ------------------------------------------------------------------------

struct TRun {
    int ExitCode;
    std::string Output;
};

// The tool is looked up relative to the directory of the built program, under tools/preview.
std::string PreviewPath()
{
    return (std::filesystem::path(PROJECT1_PATH).parent_path() / "tools" / "preview" / "preview").string();
}

// Runs the tool through the shell. The arguments are inserted unquoted, so blanks separate them,
// and standard error is dropped so that Output holds standard output only. ExitCode is -1 when the
// pipe cannot be opened or the command does not exit normally.
TRun RunPreview(const std::string& args)
{
    std::string command = PreviewPath() + " " + args + " 2>/dev/null";
    TRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    // Reads until fread returns 0, so the output is complete before the pipe is closed and the
    // status collected.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.Output.append(buffer, n);
    int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class PreviewTool : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        ASSERT_TRUE(std::filesystem::exists(PreviewPath())) << "build the preview target first: " << PreviewPath();
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        FDir = std::filesystem::path(testing::TempDir()) / ("palette-preview-" + std::to_string(getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(FDir);
        TFreshApplication::TearDown();
    }
    std::string File(const char* name) const { return (FDir / name).string(); }

    static void LoadFile(TBitmap& bitmap, const std::string& path)
    {
        auto bytes = ReadFileBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        bitmap.LoadFromBmp(bytes.data(), bytes.size());
    }

    // Returns -1 for pictures of different size. That fails the checks for 0 as well as those for
    // more than 0, so a wrong size never passes as either equal or merely different.
    static int DifferingPixels(const TBitmap& a, const TBitmap& b)
    {
        if (a.Width() != b.Width() || a.Height() != b.Height())
            return -1;
        int differing = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                differing += a.Pixel(x, y) != b.Pixel(x, y);
        return differing;
    }

private:
    std::filesystem::path FDir;
};

// Printed first whenever the tool acts as a designer, with --palette or --design. A plain running
// rendering does not print it.
const std::string PaletteLine = "palette page \"QLX Component\": TQLXImageButton\n";

TEST_F(PreviewTool, ListsThePaletteItReceivedFromRegister)
{
    TRun run = RunPreview("--palette");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, PaletteLine);
}

TEST_F(PreviewTool, RendersTheFormAsTheDesignerAndTheRunningProgramShowIt)
{
    TRun design = RunPreview("--design " + File("design.bmp"));
    ASSERT_EQ(design.ExitCode, 0);
    // After the palette line the tool names the file it has written, one per line.
    EXPECT_EQ(design.Output, PaletteLine + File("design.bmp") + "\n");
    TRun running = RunPreview(File("running.bmp"));
    ASSERT_EQ(running.ExitCode, 0);
    EXPECT_EQ(running.Output, File("running.bmp") + "\n");

    TBitmap toolDesign, toolRunning, ownDesign, ownRunning;
    LoadFile(toolDesign, File("design.bmp"));
    LoadFile(toolRunning, File("running.bmp"));
    // The temporary form lives until the end of the statement, so it is still there while it
    // paints.
    OpenDesignedForm1()->PaintTo(ownDesign);
    std::unique_ptr<TForm1>(Create<TForm1>(nullptr))->PaintTo(ownRunning);
    EXPECT_EQ(DifferingPixels(toolDesign, ownDesign), 0);
    EXPECT_EQ(DifferingPixels(toolRunning, ownRunning), 0);
    // The two pictures differ by the frame under the transparent button's see-through pixels.
    EXPECT_GT(DifferingPixels(toolDesign, toolRunning), 0);
}

TEST_F(PreviewTool, DropsAPaletteComponentThatShowsItsFrame)
{
    TRun run = RunPreview("--design --drop 24,200 " + File("drop.bmp"));
    ASSERT_EQ(run.ExitCode, 0);
    // The form already has buttons numbered 1, 2 and 3, and the dropped one takes the name with 4.
    EXPECT_EQ(run.Output, PaletteLine + "dropped QLXImageButton4: TQLXImageButton at 24,200\n" + File("drop.bmp") + "\n");
    TBitmap image;
    LoadFile(image, File("drop.bmp"));
    // A dropped button is 60 by 30 and has no glyph, so everything except its dashed ring must
    // match the form's background.
    TLookCounts counts = InspectLook(image, 24, 200, 60, 30, nullptr, 0, 0, false, image.Pixel(0, 0));
    EXPECT_EQ(counts.Mismatches, 0);
    EXPECT_GT(counts.FrameBlack, 10);
    EXPECT_GT(counts.FrameGaps, 10);
}

TEST_F(PreviewTool, RejectsCommandLinesItDoesNotKnow)
{
    // Covers missing and surplus file names, options without the one they depend on, a drop point
    // with one or three numbers, ratios that are too small, too large, not a number or given
    // twice, and options that exclude each other. Each must end with code 2 and print nothing, not
    // even the palette line.
    for (const char* args : {"", "--palette x.png", "--design", "--drop 1,2 x.png", "--design --drop 1 x.png",
                             "--design --drop 1,2,3 x.png", "--verbose x.png", "a.png b.png", "--ratio 0.5 x.png",
                             "--ratio 5 x.png", "--ratio two x.png", "--ratio 2 --ratio 2 x.png", "--ratio 2 --save x.dfm",
                             "--palette --ratio 2"}) {
        SCOPED_TRACE(args);
        TRun run = RunPreview(args);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Output, "");
    }
}

TEST_F(PreviewTool, RendersInTheDevicePixelsOfARatio)
{
    // Both sizes come from a form of 609 by 291. Ratio 2 gives 1218 by 582; ratio 1.5 gives 913.5
    // by 436.5, and the halves are rounded up to 914 by 437.
    for (const auto& [ratio, width, height] : {std::tuple{"2", 1218, 582}, std::tuple{"1.5", 914, 437}}) {
        SCOPED_TRACE(ratio);
        TRun run = RunPreview(std::string("--design --ratio ") + ratio + " " + File("dense.bmp"));
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        TBitmap image;
        LoadFile(image, File("dense.bmp"));
        EXPECT_EQ(image.Width(), width);
        EXPECT_EQ(image.Height(), height);
    }
}

TEST_F(PreviewTool, ReportsAFileItCannotWrite)
{
    TRun run = RunPreview("--design /nonexistent-dir/design.png");
    // A failed write has its own code, 1, apart from the 2 for a command line that is not
    // understood.
    EXPECT_EQ(run.ExitCode, 1);
}

} // namespace
