// Positions, sizes, constraints and font heights have limits where the values land: the setters
// refuse what lies beyond with an ERangeError that names the value and the limit, and change
// nothing. A description that stores such a value fails to read, naming the property, with
// nothing left behind; the scaling at load, however large its factor, stays within the limits.
// Run under UBSan too (scripts/check-sanitize.sh): before the limits these overflowed.
#include "TestSupport.h"
#include "QLXImageButton.h"
#include "formstream.h"
#include "reader.h"
#include "resources.h"
#include "stdctrls.h"
#include "Unit1.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

using namespace qlx;

namespace {

// Parses the resource afresh on each call, so a test can alter the tree it gets without the change
// reaching the next case.
TFormObject MainFormTree()
{
    TResourceData data = FindResource("TFORM1");
    return ReadFormStream(data.data(), data.size());
}

// The reference points into the object's Properties. A later call on the same object that has to
// append a property may move the vector's storage and leave an earlier reference dangling, so use
// each one before asking for the next.
TFormValue& ValueOf(TFormObject& object, const std::string& name)
{
    for (auto& p : object.Properties)
        if (p.Name == name)
            return p.Value;
    // A name the description doesn't store is added with a default value, which lets a case set
    // properties such as Constraints.MinWidth whether or not the form stores them.
    object.Properties.push_back({name, {}});
    return object.Properties.back().Value;
}

void SetInt(TFormObject& object, const std::string& name, std::int64_t value)
{
    TFormValue& v = ValueOf(object, name);
    // Starting from a default value drops any text, bytes or list the property held under its
    // former type, so the writer sees nothing but the integer.
    v = TFormValue{};
    // 32 bits hold every value used in these tests, INT_MIN and INT_MAX included, so the value
    // reaches the setter whole and isn't cut by a narrower type.
    v.Type = TValueType::vaInt32;
    v.Int = value;
}

// Goes through stream bytes, so the values pass the writer and the reader as a stored form's
// would. If reading raises, the unique_ptr destroys the form during unwinding; a test that wants
// to look at the form after a failure has to make the form itself.
std::unique_ptr<TForm1> Read(const TFormObject& tree)
{
    auto bytes = WriteFormStream(tree);
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    return form;
}

// Looks at direct children alone and never returns the root, which is why a caller that wants
// Form1 uses the tree itself. The reference stays good while tree.Children isn't resized; adding
// properties to a child doesn't disturb it.
TFormObject& ChildNamed(TFormObject& tree, const std::string& name)
{
    for (auto& c : tree.Children)
        if (c.Name == name)
            return c;
    // A misspelled or removed control ends the test here, where a silent fallback would let a case
    // run against the wrong object.
    throw std::runtime_error("no " + name + " in the main form's description");
}

class GeometryBounds : public TFreshApplication {};

TEST_F(GeometryBounds, ADescriptionWithAValuePastItsLimitFailsToReadAndLeavesTheFormAsItWas)
{
    // Limit is the text expected in the message. It is the bare magnitude, so a Top of -16777216
    // is matched by the same digits, 16777215, as a Left of 16777216.
    struct TCase { const char* Object; const char* Property; std::int64_t Value; const char* Limit; };
    const TCase cases[] = {
        {"QLXImageButton1", "Left", MaxControlPosition + 1, "16777215"},
        {"QLXImageButton1", "Left", INT_MAX, "16777215"},
        {"QLXImageButton1", "Top", -MaxControlPosition - 1, "16777215"},
        {"QLXImageButton1", "Top", INT_MIN, "16777215"},
        {"QLXImageButton1", "Width", MaxControlSize + 1, "32767"},
        {"QLXImageButton1", "Width", INT_MAX, "32767"},
        {"QLXImageButton1", "Height", INT_MAX, "32767"},
        {"QLXImageButton1", "Constraints.MinWidth", INT_MAX, "32767"},
        {"QLXImageButton1", "Constraints.MinHeight", MaxControlSize + 1, "32767"},
        {"QLXImageButton1", "Constraints.MaxWidth", INT_MAX, "32767"},
        {"QLXImageButton1", "Constraints.MaxHeight", INT_MAX, "32767"},
        {"Memo1", "Width", 40000, "32767"},
        {"Label1", "Font.Height", INT_MIN, "32767"},
        {"Label1", "Font.Height", MaxFontHeight + 1, "32767"},
        {"Form1", "Left", INT_MAX, "16777215"},
        {"Form1", "Top", INT_MIN, "16777215"},
        {"Form1", "ClientWidth", 40000, "32767"},
        {"Form1", "ClientHeight", INT_MAX, "32767"},
        {"Form1", "Font.Height", INT_MIN, "32767"},
    };
    for (const auto& c : cases) {
        const std::string where = std::string(c.Object) + "." + c.Property + " = " + std::to_string(c.Value);
        TFormObject tree = MainFormTree();
        // The root isn't among its own children, so Form1 is picked out before the search by name.
        TFormObject& target = std::string(c.Object) == "Form1" ? tree : ChildNamed(tree, c.Object);
        SetInt(target, c.Property, c.Value);
        auto bytes = WriteFormStream(tree);
        auto form = std::make_unique<TForm1>(nullptr, 0);
        // Taken before the read, as the reader may already have applied some of the form's own
        // properties when it meets the bad one. The checks below compare against these values to
        // show that such changes were undone.
        const int width = form->ClientWidth(), height = form->ClientHeight(), left = form->Left(), fontHeight = form->Font()->Height();
        const String caption = form->Caption(), name = form->Name();
        // For the first case the message must contain "Error reading QLXImageButton1.Left:",
        // "16777216 is out of range" and "16777215": the place, the refused value and the limit.
        ExpectRaises<ERangeError>([&] { ReadComponentData(form.get(), bytes.data(), bytes.size()); },
                                  testing::AllOf(testing::HasSubstr("Error reading " + std::string(c.Object) + "." + c.Property + ":"),
                                                 testing::HasSubstr(std::to_string(c.Value) + " is out of range"),
                                                 testing::HasSubstr(c.Limit)),
                                  where);
        // Controls made before the failing property was reached must be gone as well, not just the
        // one that failed.
        EXPECT_EQ(form->ComponentCount(), 0) << where;
        // The form's field has to be null again, or it would point at a destroyed button.
        EXPECT_EQ(form->QLXImageButton1, nullptr) << where;
        EXPECT_EQ(form->ClientWidth(), width) << where;
        EXPECT_EQ(form->ClientHeight(), height) << where;
        EXPECT_EQ(form->Left(), left) << where;
        EXPECT_EQ(form->Font()->Height(), fontHeight) << where;
        EXPECT_EQ(form->Caption(), caption) << where;
        EXPECT_EQ(form->Name(), name) << where;
        // A loading flag left set after the exception would make the form behave as if its
        // description were still being read.
        EXPECT_FALSE(form->IsLoading()) << where;
    }

    // The limits themselves are read.
    TFormObject tree = MainFormTree();
    // The reference outlives the second ChildNamed call below because neither call adds to or
    // removes from tree.Children.
    TFormObject& memo = ChildNamed(tree, "Memo1");
    SetInt(memo, "Left", MaxControlPosition);
    SetInt(memo, "Top", -MaxControlPosition);
    SetInt(memo, "Width", MaxControlSize);
    SetInt(ChildNamed(tree, "QLXImageButton1"), "Constraints.MaxWidth", MaxControlSize);
    auto form = Read(tree);
    EXPECT_EQ(form->Memo1->Left(), MaxControlPosition);
    EXPECT_EQ(form->Memo1->Top(), -MaxControlPosition);
    EXPECT_EQ(form->Memo1->Width(), MaxControlSize);
    EXPECT_EQ(form->QLXImageButton1->Constraints()->MaxWidth(), MaxControlSize);
}

// Through the public setters, on controls whose parent is a real window, where a bad value
// used to reach Qt's rectangle arithmetic.
TEST_F(GeometryBounds, SettersRefuseValuesPastTheirLimitsAndChangeNothing)
{
    auto form = std::make_unique<TForm>(nullptr, 0);
    auto* button = new TQLXImageButton(form.get());
    button->SetParent(form.get());
    // These four numbers are the baseline that the checks in the loop repeat; change them
    // together.
    button->SetBounds(10, 20, 30, 40);
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetCaption("Label");
    form->SetBounds(5, 6, 300, 200);
    form->Show();
    // Lets the window system deliver the events from Show, so the cases below act on a form that
    // is really on screen.
    Application->ProcessMessages();

    // The setters capture the local control pointers by reference, so the table may not outlive
    // this test body.
    struct TCase { const char* What; std::function<void()> Set; std::string MessagePart; };
    const TCase cases[] = {
        {"SetWidth(INT_MAX)", [&] { button->SetWidth(INT_MAX); }, "Width 2147483647 is out of range (at most 32767 pixels)"},
        {"SetHeight(32768)", [&] { button->SetHeight(32768); }, "Height 32768 is out of range (at most 32767 pixels)"},
        {"SetLeft(INT_MAX)", [&] { button->SetLeft(INT_MAX); }, "Left 2147483647 is out of range (-16777215..16777215)"},
        {"SetTop(INT_MIN)", [&] { button->SetTop(INT_MIN); }, "Top -2147483648 is out of range (-16777215..16777215)"},
        {"SetBounds(INT_MAX, ...)", [&] { button->SetBounds(INT_MAX, 0, 69, 37); }, "Left 2147483647 is out of range"},
        {"SetBounds(0, 0, INT_MAX, INT_MAX)", [&] { button->SetBounds(0, 0, INT_MAX, INT_MAX); }, "Width 2147483647 is out of range"},
        {"SetClientWidth(40000)", [&] { button->SetClientWidth(40000); }, "ClientWidth 40000 is out of range (at most 32767 pixels)"},
        {"SetClientHeight(INT_MAX)", [&] { button->SetClientHeight(INT_MAX); }, "ClientHeight 2147483647 is out of range"},
        {"Constraints()->SetMinWidth(INT_MAX)", [&] { button->Constraints()->SetMinWidth(INT_MAX); }, "MinWidth 2147483647 is out of range (at most 32767 pixels)"},
        {"Constraints()->SetMinHeight(INT_MAX)", [&] { button->Constraints()->SetMinHeight(INT_MAX); }, "MinHeight 2147483647 is out of range"},
        {"Constraints()->SetMaxWidth(32768)", [&] { button->Constraints()->SetMaxWidth(32768); }, "MaxWidth 32768 is out of range"},
        {"Constraints()->SetMaxHeight(INT_MAX)", [&] { button->Constraints()->SetMaxHeight(INT_MAX); }, "MaxHeight 2147483647 is out of range"},
        {"Font()->SetHeight(INT_MIN)", [&] { label->Font()->SetHeight(INT_MIN); }, "Font height -2147483648 is out of range (-32767..32767 pixels)"},
        {"Font()->SetHeight(32768)", [&] { label->Font()->SetHeight(32768); }, "Font height 32768 is out of range"},
        {"Font()->SetSize(INT_MAX)", [&] { label->Font()->SetSize(INT_MAX); }, "Font size 2147483647 is out of range (32767 pixels at most, 24575 points at 96 pixels per inch)"},
        {"Font()->SetSize(INT_MIN)", [&] { label->Font()->SetSize(INT_MIN); }, "Font size -2147483648 is out of range"},
        {"Font()->SetPixelsPerInch(0)", [&] { label->Font()->SetPixelsPerInch(0); }, "Pixels per inch 0 is out of range (1..10000)"},
        {"form SetClientWidth(INT_MAX)", [&] { form->SetClientWidth(INT_MAX); }, "ClientWidth 2147483647 is out of range"},
        {"form SetBounds(0, 0, 40000, 30000)", [&] { form->SetBounds(0, 0, 40000, 30000); }, "Width 40000 is out of range"},
        {"form Font()->SetHeight(INT_MIN)", [&] { form->Font()->SetHeight(INT_MIN); }, "Font height -2147483648 is out of range"},
    };
    // The cases share the same controls and nothing is reset between them, so a value that slipped
    // through in one case shows up at once under that case's name.
    for (const auto& c : cases) {
        ExpectRaises<ERangeError>(c.Set, testing::HasSubstr(c.MessagePart), c.What);
        EXPECT_EQ(button->Left(), 10) << c.What;
        EXPECT_EQ(button->Top(), 20) << c.What;
        EXPECT_EQ(button->Width(), 30) << c.What;
        EXPECT_EQ(button->Height(), 40) << c.What;
        EXPECT_EQ(button->Constraints()->MinWidth(), 0) << c.What;
        EXPECT_EQ(button->Constraints()->MaxHeight(), 0) << c.What;
        // Neither font has been set successfully at this point, so the two heights agree; a
        // refused height that stuck to the label would part them.
        EXPECT_EQ(label->Font()->Height(), form->Font()->Height()) << c.What;
        EXPECT_EQ(label->Font()->PixelsPerInch(), 96) << c.What;
        EXPECT_EQ(form->ClientWidth(), 300) << c.What;
        EXPECT_EQ(form->ClientHeight(), 200) << c.What;
        // Runs pending layout and paint work after each refusal, so a bad value kept somewhere the
        // getters don't show could still surface.
        Application->ProcessMessages();
    }

    // At the limits: far off the window, as large as can be shown, and the repaint requests
    // for it still add up.
    button->SetBounds(MaxControlPosition, -MaxControlPosition, MaxControlSize, MaxControlSize);
    // The sum is 16777215 + 32767 = 16809982, far below INT_MAX, so right and bottom edges can be
    // computed in int for any control within the limits.
    EXPECT_EQ(button->Left() + button->Width(), MaxControlPosition + MaxControlSize);
    button->SetBounds(-MaxControlPosition, MaxControlPosition, 1, 1);
    // Raising the minimum resizes the control at once: its width goes from 1 to 32767 with no call
    // to SetWidth.
    button->Constraints()->SetMinWidth(MaxControlSize);
    EXPECT_EQ(button->Width(), MaxControlSize);
    button->SetWidth(-5);
    EXPECT_EQ(button->Width(), MaxControlSize) << "the constraint holds";
    // The minimum has to be lifted first, or the next SetWidth would be raised to 32767 again and
    // the zero could not be seen.
    button->Constraints()->SetMinWidth(0);
    button->SetWidth(INT_MIN);
    EXPECT_EQ(button->Width(), 0) << "a negative size counts as 0";
    label->Font()->SetHeight(-MaxFontHeight);
    // 32767 pixels at 96 per inch are 32767 * 72 / 96 = 24575.25 points, which gives 24575. The
    // sign flips between height and size.
    EXPECT_EQ(label->Font()->Size(), 24575);
    EXPECT_LE(label->Width(), MaxControlSize) << "a caption wider than the largest control is cut";
    label->Font()->SetSize(-24575);
    // The way back is 24575 * 96 / 72 = 32766.67 pixels, rounded up to exactly the limit. One
    // point more would be 32768 pixels, hence 24575 in the message expected above.
    EXPECT_EQ(label->Font()->Height(), MaxFontHeight);
    Application->ProcessMessages();
}

TEST_F(GeometryBounds, ScalingByAHugeFactorKeepsEveryControlWithinTheLimits)
{
    // "0" measured at one pixel when laid out, in a font far taller now: a factor in the
    // tens of thousands on a control already at the limits.
    TFormObject tree = MainFormTree();
    SetInt(tree, "TextHeight", 1);
    SetInt(tree, "Font.Height", -20000);
    // With a factor of only 1000 this position would become 16777215000, beyond what an int holds,
    // so the scaling has to limit the result before it is stored as one.
    SetInt(tree.Children.front(), "Left", MaxControlPosition);
    SetInt(tree.Children.front(), "Width", MaxControlSize);
    auto form = Read(tree);
    // If the font came out small, the factor would be too and the bounds below would hold without
    // testing anything, so the test stops here.
    ASSERT_GT(form->MeasuredTextHeight(), 1000) << "the factor this test needs did not arise";
    for (int i = 0; i < form->ControlCount(); ++i) {
        const TControl* c = form->Controls(i);
        EXPECT_LE(std::abs(c->Left()), MaxControlPosition) << c->Name();
        EXPECT_LE(std::abs(c->Top()), MaxControlPosition) << c->Name();
        EXPECT_LE(c->Width(), MaxControlSize) << c->Name();
        EXPECT_LE(c->Height(), MaxControlSize) << c->Name();
        EXPECT_LE(std::abs(c->Font()->Height()), MaxFontHeight) << c->Name();
    }
    // Scaling stops at the limit, whereas a setter given the same value would raise; otherwise a
    // valid description could fail to load because of the fonts in use.
    EXPECT_EQ(form->QLXImageButton1->Left(), MaxControlPosition);
    EXPECT_EQ(form->ClientWidth(), MaxControlSize);
}

} // namespace
