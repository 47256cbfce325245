// A description read against the classes it names before the program runs: each mistake with
// its file, line and column, and what could not be checked said as a note.
#include "formcheck.h"
#include "formtext.h"
#include "Unit1.h"
#include "ExpectRaises.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qlx;

namespace {

// The form of the form-description example, with one line of the test's own after line `after`.
std::string Description(const std::string& inserted = "", int after = 0)
{
    // The columns in the expected messages count from 1 and include the leading spaces: a property
    // of PlayButton starts at column 5, one of the form at column 3. Changing the indentation or
    // the order of these lines moves the places that the tests below spell out.
    const char* const lines[] = {
        "object MainForm: TMainForm",          // 1
        "  Caption = 'Player'",                // 2
        "  Position = poScreenCenter",         // 3
        "  object PlayButton: TQLXImageButton", // 4
        "    Left = 20",                       // 5
        "    CheckBoxButton = False",          // 6
        "    OnClick = PlayButtonClick",       // 7
        "  end",                               // 8
        "  object Status: TLabel",             // 9
        "    Caption = 'Muted'",               // 10
        "    Font.Style = [fsBold]",           // 11
        "  end",                               // 12
        "  object Menu: TPopupMenu",           // 13
        "    object Item: TMenuItem",          // 14
        "      OnClick = PlayButtonClick",     // 15
        "    end",                             // 16
        "  end",                               // 17
        "end",                                 // 18
    };
    std::string out;
    int n = 0;
    for (const char* line : lines) {
        out += std::string(line) + "\n";
        // The count goes up before it is compared, so the default of 0 matches no line and the
        // description comes back unchanged.
        if (++n == after)
            out += inserted + "\n";
    }
    return out;
}

// Menu and Item have no field here, and the good description still passes without a note, so a
// component need not be listed as a field. Status is listed as a TLabel, which a later test relies
// on when it changes the class in the description.
const char* const MainFormClasses = "# the example's form\n"
                                    "class TMainForm TForm\n"
                                    "field PlayButton TQLXImageButton\n"
                                    "field Status TLabel\n"
                                    "method PlayButtonClick\n"
                                    "method MuteBoxClick   # one the description does not use\n";

// Read raises EFormSyntaxError for a list it cannot take, so a test of bad lists needs only to
// call this. The name given to Read is what its messages start with.
TProgramClasses Classes(const std::string& list)
{
    TProgramClasses program;
    program.Read(list, "main.classes");
    return program;
}

TFormCheck Check(const std::string& source, const std::string& list = MainFormClasses)
{
    // The source goes in as text; main.dfm is the name that stands before line and column in the
    // reports.
    return CheckFormText(source, "main.dfm", ".", Classes(list));
}

// The notes must be empty too: a note would mean that something was left unchecked although the
// class list was given.
TEST(FormCheck, AGoodDescriptionPassesWithTheProgramsClassesAndTheLibrarysOwn)
{
    TFormCheck found = Check(Description());
    EXPECT_THAT(found.Errors, testing::IsEmpty());
    EXPECT_THAT(found.Notes, testing::IsEmpty());
}

// Label becomes part of the test's name through the generator at the end of the list, so it must
// be unique and made of letters and digits only. After is the line of the description that Line is
// put behind.
struct TMistake {
    const char* Label;
    const char* Line;
    int After;
    const char* Expected; // the whole report, file:line:col first
};

class Mistakes : public testing::TestWithParam<TMistake> {};

TEST_P(Mistakes, AreEachReportedWithTheirPlace)
{
    const TMistake& m = GetParam();
    TFormCheck found = Check(Description(m.Line, m.After));
    // ElementsAre with one element also fails on a second error, so a mistake must not set off
    // follow-on reports.
    EXPECT_THAT(found.Errors, testing::ElementsAre(std::string(m.Expected)));
}

// The place is that of the name when the property is wrong and that of the value when the value
// is. For a set this is the opening bracket: fsBlink is reported at 3:16, where the bracket
// stands, not at the member. The UnknownClass text spells out the library's classes, so it has to
// change along with that list.
INSTANTIATE_TEST_SUITE_P(FormCheck, Mistakes, testing::Values(
    TMistake{"UnknownProperty", "    Centre = True", 6,
             "main.dfm:7:5: PlayButton.Centre: TQLXImageButton has no published property Centre"},
    TMistake{"BooleanGivenAnotherWord", "    Center = Yes", 6,
             "main.dfm:7:14: PlayButton.Center: Yes is not a Boolean (True or False)"},
    TMistake{"BooleanGivenAText", "    Checked = 'True'", 6,
             "main.dfm:7:15: PlayButton.Checked: 'True' is not a Boolean (True or False)"},
    TMistake{"UnknownHandler", "    OnDblClick = PlayButtonClik", 6,
             "main.dfm:7:18: PlayButton.OnDblClick: TMainForm has no published method PlayButtonClik"},
    TMistake{"UnknownHandlerOfAMenuItem", "      OnAdvancedDraw = PlayButtonClick", 15,
             "main.dfm:16:7: Item.OnAdvancedDraw: TMenuItem has no published property OnAdvancedDraw"},
    TMistake{"UnknownClass", "  object Mute: TQLXImageBtn\n  end", 8,
             "main.dfm:9:16: unknown class TQLXImageBtn: not one of the library's (TEdit, TLabel, TMemo, TMenuItem, "
             "TPopupMenu, TQLXImageButton) nor in the program's class list (--classes FILE); a class of the "
             "program's own is known only when that list names it"},
    TMistake{"EnumValueOfTheForm", "  BorderStyle = bsWide", 3,
             "main.dfm:4:17: MainForm.BorderStyle: bsWide is not one of bsNone, bsSingle, bsSizeable, bsDialog, "
             "bsToolWindow, bsSizeToolWin"},
    TMistake{"SetMember", "    Font.Pitch = 3", 11,
             "main.dfm:12:5: Status.Font.Pitch: TFont has no published property Pitch"},
    TMistake{"SetOfUnknownMembers", "  Font.Style = [fsBold, fsBlink]", 2,
             "main.dfm:3:16: MainForm.Font.Style: fsBlink is not one of fsBold, fsItalic, fsUnderline, fsStrikeOut"},
    TMistake{"AnObjectGivenAValue", "    Font = 'Tahoma'", 10,
             "main.dfm:11:12: Status.Font: an object takes no value of its own: set its properties (Font.Name = ...)"},
    TMistake{"APartOfSomethingNotAnObject", "    Caption.Text = 'x'", 10,
             "main.dfm:11:5: Status.Caption.Text: Caption is not an object, so it has no Text"},
    TMistake{"AnIntegerGivenAText", "    Top = 'ten'", 5,
             "main.dfm:6:11: PlayButton.Top: 'ten' is not an integer"},
    TMistake{"AReferenceToNoComponent", "    PopupMenu = Menu2", 5,
             "main.dfm:6:17: PlayButton.PopupMenu: no component of the description is named Menu2"},
    // The places after values that run over several lines, a comment, and a string with a quote.
    TMistake{"AfterValuesOfSeveralLines", "    Hint = 'it''s' + // joined\n      'b'\n    Tag = {0001\n      0203}", 10,
             "main.dfm:13:11: Status.Tag: this value is not an integer"}),
    [](const testing::TestParamInfo<TMistake>& info) { return std::string(info.param.Label); });

TEST(FormCheck, WhatAPropertysOwnReaderTakesIsNotReportedAsAMistake)
{
    // A cursor by its number or its name, a colour by its name or its number.
    EXPECT_THAT(Check(Description("    Cursor = -21\n    DragCursor = crHandPoint", 5)).Errors, testing::IsEmpty());
    // Both forms of a colour are tried at once, on a property of the form itself and on one
    // reached through its Font.
    EXPECT_THAT(Check(Description("  Color = clBtnFace\n  Font.Color = 255", 2)).Errors, testing::IsEmpty());
}

TEST(FormCheck, AFieldsClassIsCheckedAndSeveralMistakesComeInTheirOrder)
{
    std::string source = Description("    Centre = True", 6);
    source.replace(source.find("object Status: TLabel"), 21, "object Status: TEdit");
    TFormCheck found = Check(source);
    // ElementsAre compares in order, so the errors must come by their place in the source. A class
    // that differs from the field's does not end the check: Status is then read as a TEdit, which
    // is why its Caption is reported as well.
    EXPECT_THAT(found.Errors,
                testing::ElementsAre("main.dfm:7:5: PlayButton.Centre: TQLXImageButton has no published property Centre",
                                     "main.dfm:10:18: Status is a TEdit, but the field of that name in TMainForm holds a "
                                     "TLabel",
                                     "main.dfm:11:5: Status.Caption: TEdit has no published property Caption"));
}

TEST(FormCheck, WithoutTheProgramsClassItSaysWhatItCannotCheckAndChecksTheRest)
{
    TFormCheck found = CheckFormText(Description("    OnDblClick = PlayButtonClik\n    Centre = True", 6), "main.dfm",
                                     ".", TProgramClasses());
    // The handler's name cannot be known wrong; the property can.
    EXPECT_THAT(found.Errors, testing::ElementsAre("main.dfm:8:5: PlayButton.Centre: TQLXImageButton has no published "
                                                   "property Centre"));
    // One note covers the whole class, though three handler names in the description went
    // unchecked.
    EXPECT_THAT(found.Notes, testing::ElementsAre(testing::HasSubstr(
                                 "main.dfm: note: TMainForm is the program's own class and not in its class list "
                                 "(--classes FILE)")));
    // A class of the program's own, listed with its published surface, is known as the library's are.
    TFormCheck listed = Check(Description("  object Meter: TLevelMeter\n    Level = 3\n    Mode = mdPeak\n  end", 8),
                              std::string(MainFormClasses) + "class TLevelMeter TGraphicControl\n"
                                                             "property Level Integer\n"
                                                             "property Mode Enum mdLevel mdPeak\n");
    // Level takes an integer and Mode one of the listed names, both through the kinds given in the
    // list rather than through a compiled class.
    EXPECT_THAT(listed.Errors, testing::IsEmpty());
}

TEST(FormCheck, ASyntaxErrorIsTheCompilersOwn)
{
    ExpectRaises<EFormSyntaxError>([] { Check(Description("    Left = = 3", 5)); }, testing::StartsWith("main.dfm:6:12: "));
}

TEST(FormCheck, AClassListItCannotTakeIsRefusedWithItsPlace)
{
    // The place is the first word of the offending line, not the word that is wrong: Colour is
    // reported at 2:3, where "property" begins after its two spaces.
    const std::pair<const char*, const char*> cases[] = {
        {"class TMainForm", "main.classes:1:1: expected 'class NAME BASE'"},
        {"field PlayButton TQLXImageButton", "main.classes:1:1: expected 'class NAME BASE' before its members"},
        {"class TMainForm TNoSuchForm", "main.classes:1:1: unknown class TNoSuchForm: neither the library's nor listed above"},
        {"class TMainForm TForm\n  property Volume Colour", "main.classes:2:3: unknown kind Colour (Integer, Boolean, "
                                                            "String, Enum, Set, Object, Event, Binary, StringList or Component)"},
        {"class TMainForm TForm\nclass TMainForm TForm", "main.classes:2:1: class TMainForm is listed twice"},
        {"class TMainForm TForm\nfield PlayButton", "main.classes:2:1: expected 'field NAME CLASS', 'method NAME' or "
                                                   "'property NAME KIND ...'"},
    };
    for (auto [list, message] : cases) {
        // Names the list in a failure's output, since the cases share one assertion.
        SCOPED_TRACE(list);
        ExpectRaises<EFormSyntaxError>([&] { Classes(list); }, testing::StrEq(message));
    }
}

// The demonstration's build checks its form with this list; it must say what TForm1 publishes.
TEST(FormCheck, TheDemonstrationsClassListIsTForm1sPublishedSurface)
{
    // A stream that cannot open its file raises nothing and leaves the text empty, so a missing
    // file shows up further down and not here. SOURCE_DIR has to be defined as a string for this
    // to compile.
    std::ifstream in(std::string(SOURCE_DIR) + "/forms/Unit1.classes");
    std::stringstream text;
    text << in.rdbuf();
    TProgramClasses program = Classes(text.str());
    TClass listed = program.Find("TForm1");
    // Asserted rather than expected, because the lines below go through this pointer.
    ASSERT_NE(listed, nullptr);
    TClass real = TForm1::StaticClass();
    EXPECT_EQ(listed->Parent, real->Parent);
    // The sizes must agree before the loop, which runs to the real class's count and indexes the
    // listed one with it. The comparison goes by position, so the list has to name the fields in
    // the same order as TForm1 does.
    ASSERT_EQ(listed->Fields.size(), real->Fields.size());
    for (std::size_t i = 0; i < real->Fields.size(); ++i) {
        EXPECT_EQ(listed->Fields[i].Name, real->Fields[i].Name);
        EXPECT_EQ(listed->Fields[i].FieldClass, real->Fields[i].FieldClass) << real->Fields[i].Name;
    }
    // Methods follow the same rule of equal count and order, but only their names are compared.
    ASSERT_EQ(listed->Methods.size(), real->Methods.size());
    for (std::size_t i = 0; i < real->Methods.size(); ++i)
        EXPECT_EQ(listed->Methods[i].Name, real->Methods[i].Name);
}

} // namespace
