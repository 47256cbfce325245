// Any bytes as a designer's session: each byte picks the next command and its arguments, run on a
// small form. Oracles: a command that fails changes nothing; the text after the session reads
// back as itself; undo of everything gives the original bytes and redo of everything the end.
#include "FuzzSupport.h"
#include "designdoc.h"
#include "QLXImageButton.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace qlx;

namespace {

// The session's starting text, also compared byte for byte after the final undo. The comment, the
// hexadecimal width and the character code in a caption are spellings that a rewrite from parsed
// values could lose.
const char* const Start =
    "object Form1: TForm1\n"
    "  Left = 0\n"
    "  Top = 0\n"
    "  Caption = 'Fuzz' // kept\n"
    "  ClientHeight = 120\n"
    "  ClientWidth = $A0\n"
    "  PixelsPerInch = 96\n"
    "  TextHeight = 13\n"
    "  object QLXImageButton1: TQLXImageButton\n"
    "    Left = 4\n"
    "    Top = 4\n"
    "    Width = 30\n"
    "    Height = 20\n"
    "    CheckBoxButton = True\n"
    "    Checked = False\n"
    "    AutoSize = False\n"
    "    Center = False\n"
    "    Transparent = False\n"
    "    OnClick = QLXImageButton1Click\n"
    "  end\n"
    "  object Label1: TLabel\n"
    "    Left = 40\n"
    "    Top = 4\n"
    "    Width = 30\n"
    "    Height = 13\n"
    "    Caption = #54620'x'\n"
    "  end\n"
    "  object Edit1: TEdit\n"
    "    Left = 40\n"
    "    Top = 30\n"
    "    Width = 60\n"
    "    Height = 21\n"
    "    TabOrder = 0\n"
    "  end\n"
    "end\n";

// Deals out the input one byte at a time without reading past its end. Once the bytes run out each
// draw gives 0, so a command begun on the last byte is still completed.
class TBytes {
public:
    TBytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool Done() const { return FAt >= FSize; }
    // Gives a value from 0 to n - 1, so n must be positive. With n = 19, a byte of 200 gives 10,
    // which picks the unbind command.
    int Next(int n) { return FAt < FSize ? FData[FAt++] % n : 0; }
private:
    const std::uint8_t* FData;
    std::size_t FSize, FAt = 0;
};

// Builds one command from the next bytes: component, x, y, then the command's number and its own
// arguments. The first three are drawn even when the command ignores them. Names are taken from
// the document afresh each time, since earlier commands may have added, renamed or deleted
// components.
std::string Command(TBytes& in, const TFormDocument& doc)
{
    std::vector<std::string> names{doc.Root()->Name()};
    for (int i = 0; i < doc.Root()->ComponentCount(); ++i)
        names.push_back(doc.Root()->Components(i)->Name());
    const std::string c = names[std::size_t(in.Next(int(names.size())))];
    // Runs from -40 to 159, so positions and sizes can be negative: a byte of 10 gives -30.
    const std::string x = std::to_string(in.Next(200) - 40), y = std::to_string(in.Next(200) - 40);
    static const char* const classes[] = {"TQLXImageButton", "TLabel", "TEdit", "TMemo", "TPopupMenu"};
    // Paired with a component of any class, so a property may not suit its target. The counts
    // passed to Next below must match the lengths of these tables.
    static const char* const sets[] = {"Tag = 7", "Hint = 'h'", "Visible = False", "Caption = 'c'", "Checked = True",
                                       "Anchors = [akRight]", "Font.Height = -20", "Font.Style = [fsBold]",
                                       "Color = clRed", "Cursor = crHandPoint", "Width = 1000", "PopupMenu = PopupMenu1"};
    static const char* const aligns[] = {"left", "right", "top", "bottom", "hcenter", "vcenter", "samewidth", "sameheight"};
    switch (in.Next(19)) {
    case 0: return std::string("drop ") + classes[in.Next(5)] + " at " + x + "," + y;
    case 1: return "select " + c;
    case 2: return "select all";
    case 3: return "move by " + x + "," + y;
    case 4: return "resize " + c + " to " + x + "," + y;
    case 5: return std::string("align ") + aligns[in.Next(8)];
    case 6: return in.Next(2) ? "order back" : "order index " + std::to_string(in.Next(6));
    case 7: return "set " + c + "." + sets[in.Next(12)];
    case 8: return "reset " + c + (in.Next(2) ? ".Font" : ".Tag");
    case 9: return "bind " + c + ".OnClick = M" + std::to_string(in.Next(3));
    case 10: return "unbind " + c + ".OnClick";
    case 11: return "rename " + c + " N" + std::to_string(in.Next(9)) + (in.Next(2) ? " with-handlers" : "");
    case 12: return "delete";
    case 13: return "copy";
    case 14: return "cut";
    case 15: return in.Next(2) ? "paste" : "paste at " + x + "," + y;
    case 16: return "undo";
    case 17: return "redo";
    // Reached only by 18, the last value Next(19) can give.
    default: return "set " + c + ".Tag = " + x;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Answers every message box at once, so that no command waits for a user.
    SetMessageBoxHandler([](const TMessageBoxRequest&) { return IDOK; });
    CollectPalette({&qlx::Register});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto doc = TFormDocument::FromText(Start, ".");
    TBytes in(data, size);
    // The cap of 500 commands bounds the time a long input takes, as the whole text is taken
    // before each one.
    for (int i = 0; i < 500 && !in.Done(); ++i) {
        const std::string command = Command(in, *doc);
        const std::string before = doc->Text();
        // Only EDesignError counts as a refusal; any other exception leaves the function and ends
        // the run as a failure.
        try {
            doc->Execute(command);
        } catch (const EDesignError& e) {
            if (e.Message().empty())
                OracleFailure("a command was refused without a reason");
            if (doc->Text() != before)
                OracleFailure("a refused command changed the text");
        }
    }
    const std::string end = doc->Text();
    if (TFormDocument::FromText(end, ".")->Text() != end)
        OracleFailure("the text a session ends with does not read back as itself");
    // Counted because the session may itself end on an undo. After three edits and one undo, two
    // steps lead back to the start, and exactly two redos return to the end; a third would go past
    // it.
    int steps = 0;
    while (doc->CanUndo()) {
        doc->Execute("undo");
        ++steps;
    }
    // The modified flag must clear too, not just the text match.
    if (doc->Text() != Start || doc->Modified())
        OracleFailure("undo of everything does not give the original bytes");
    for (int i = 0; i < steps; ++i)
        doc->Execute("redo");
    if (doc->Text() != end)
        OracleFailure("redo of everything does not give the session's end");
    return 0;
}
