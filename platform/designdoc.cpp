#include "designdoc.h"
#include "formtext.h"
#include "graphics.h"
#include "menus.h"
#include "reader.h"
#include "stdctrls.h"
#include "streams.h"
#include "writer_p.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace qlx {

namespace fs = std::filesystem;

namespace {

// ---- the model: the source text, where each of its items stands, and what commands changed ----

struct TDocProp {
    String Name;
    // A removed source property stays in the list with Removed set, because Emit still needs its
    // offsets to cut its line out of the text. A property that a command added has no text to cut,
    // so Merge erases it outright.
    bool FromSource = false, Removed = false;
    // Offsets into TModel::Source, of use only when FromSource is set. A removal cuts LineBegin to
    // LineEnd; a change replaces ValueBegin to ValueEnd, so the name, the blanks and a comment
    // after the value survive it.
    std::size_t LineBegin = 0, ValueBegin = 0, ValueEnd = 0, LineEnd = 0;
    String Indent;                            // of the source line
    std::shared_ptr<const TFormValue> Value;  // a new or changed value; null: the source's text
    String Spelling;                          // written for Value when set: a {file '...'} reference
};

struct TDocObject;
using TDocObjectPtr = std::shared_ptr<TDocObject>;

// Copied on write, so that the undo history shares every object a command did not touch.
struct TDocObject {
    // An object without FromSource is written whole by EmitNew, which reads none of its offsets.
    // NameChanged makes Emit replace just the name of a source object and leave the rest of its
    // header as it was typed.
    bool FromSource = false, Removed = false, NameChanged = false;
    std::uint8_t Flags = 0;
    int Position = 0;
    String ClassName, Name;
    // Begin to End covers the whole object with its children. HeaderLineEnd is where a new
    // property goes when no source property stands before it, and EndLineBegin is where a new
    // child goes when no sibling gives it a place.
    std::size_t Begin = 0, NameBegin = 0, NameEnd = 0, HeaderLineEnd = 0, EndLineBegin = 0, End = 0;
    // Stays what it was when children are moved or removed: Emit sees from it that the order
    // changed, and Merge puts a removed child back among its old neighbours by it.
    std::size_t SourceIndex = 0;  // among the source's children of its parent
    String Indent;
    std::vector<TDocProp> Props;
    std::vector<TDocObjectPtr> Children;
};

// Gives an object that may be written to: when others share it, p is first pointed at a copy of
// its own. The copy is shallow and its children are still shared, so a change deep in the tree
// needs Mut at each level on the way down. Writing through the pointer without it would also alter
// the models held for undo.
TDocObject& Mut(TDocObjectPtr& p)
{
    if (p.use_count() > 1)
        p = std::make_shared<TDocObject>(*p);
    return *p;
}

// Copying a model copies a few pointers and short strings, as the text and the object tree are
// shared; this is what lets an undo step hold two whole models. The offsets in Root count into
// this very Source, so the two must be replaced together.
struct TModel {
    std::shared_ptr<const std::string> Source;
    String Eol = "\n";
    TDocObjectPtr Root;
    fs::path BaseDir;  // what its {file '...'} blocks are relative to
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The start of the line when only blanks stand before pos on it, else pos.
std::size_t LineStart(const std::string& s, std::size_t pos)
{
    // With "  Left = 1" and pos at the L, the result is the start of the line. With other text
    // before pos on the line the result is pos itself, so that cutting the item does not take its
    // neighbour along.
    std::size_t i = pos;
    while (i > 0 && IsBlank(s[i - 1]))
        --i;
    return i == 0 || s[i - 1] == '\n' ? i : pos;
}

// Past the line break when only blanks and a comment follow pos on its line, else pos.
std::size_t LineFinish(const std::string& s, std::size_t pos)
{
    std::size_t i = pos;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    // A comment after the value counts as part of the line, so it goes when the property is
    // removed.
    if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '/')
        while (i < s.size() && s[i] != '\n')
            ++i;
    if (i < s.size() && s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
        ++i;
    if (i < s.size() && s[i] == '\n')
        return i + 1;
    // A last line without a line break counts as finished. When something else follows on the
    // line, pos comes back and a cut ends right there.
    return i == s.size() ? i : pos;
}

// Walks the compiled tree and its spans in step, index by index, so both must come from the same
// compilation of s. Values are not copied: a source property has a null Value until a command
// changes it, and Emit takes its text from the source.
TDocObjectPtr ModelOf(const TFormObject& node, const TFormTextObjectSpan& span, const std::string& s, bool root)
{
    auto o = std::make_shared<TDocObject>();
    o->FromSource = true;
    o->Flags = node.Flags;
    o->Position = node.Position;
    o->ClassName = node.ClassName;
    o->Name = node.Name;
    // The root is stretched over the whole text here and at End, so that comments before its
    // header and after its last line belong to it and are written back.
    o->Begin = root ? 0 : LineStart(s, span.Keyword);
    o->Indent = s.substr(LineStart(s, span.Keyword), span.Keyword - LineStart(s, span.Keyword));
    o->NameBegin = span.NameBegin;
    o->NameEnd = span.NameEnd;
    o->HeaderLineEnd = LineFinish(s, span.HeaderEnd);
    o->EndLineBegin = LineStart(s, span.EndKeyword);
    o->End = root ? s.size() : LineFinish(s, span.End);
    o->Props.reserve(node.Properties.size());
    o->Children.reserve(node.Children.size());
    for (std::size_t i = 0; i < node.Properties.size(); ++i) {
        const auto& ps = span.Properties[i];
        TDocProp& p = o->Props.emplace_back();
        p.Name = node.Properties[i].Name;
        p.FromSource = true;
        p.LineBegin = LineStart(s, ps.Name);
        // A property that shares its line with other text has no indent of its own, so it gets the
        // object's indent plus two blanks, which is what new lines next to it will use.
        if (p.LineBegin < ps.Name)
            p.Indent.assign(s, p.LineBegin, ps.Name - p.LineBegin);
        else
            p.Indent = o->Indent + "  ";
        p.ValueBegin = ps.ValueBegin;
        p.ValueEnd = ps.ValueEnd;
        p.LineEnd = LineFinish(s, ps.ValueEnd);
    }
    for (std::size_t i = 0; i < node.Children.size(); ++i) {
        o->Children.push_back(ModelOf(node.Children[i], span.Children[i], s, false));
        o->Children.back()->SourceIndex = i;
    }
    return o;
}

// The model needs a source object's names, not its values.
void ForgetValues(TFormObject& node)
{
    for (TFormProperty& p : node.Properties)
        p.Value = TFormValue();
    for (TFormObject& c : node.Children)
        ForgetValues(c);
}

// Models an object that the source does not hold, such as a dropped or pasted component.
// FromSource stays false throughout, and each property carries its value, since there is no text
// to fall back on.
TDocObjectPtr NewModelOf(const TFormObject& node)
{
    auto o = std::make_shared<TDocObject>();
    o->Flags = node.Flags;
    o->Position = node.Position;
    o->ClassName = node.ClassName;
    o->Name = node.Name;
    for (auto& prop : node.Properties) {
        TDocProp p;
        p.Name = prop.Name;
        p.Value = std::make_shared<const TFormValue>(prop.Value);
        o->Props.push_back(std::move(p));
    }
    for (auto& child : node.Children)
        o->Children.push_back(NewModelOf(child));
    return o;
}

// Expects bare \n in text. With eol as \r\n, a text that already held \r\n would come out with
// \r\r\n, so this must run once, on freshly written values.
String WithEol(String text, const String& eol)
{
    if (eol == "\n")
        return text;
    String out;
    for (char c : text) {
        if (c == '\n')
            out += eol;
        else
            out += c;
    }
    return out;
}

String Header(const TDocObject& o)
{
    // When both flags are set, inline wins over inherited. An inherited Label1 of class TLabel
    // with a stored position 2 gives "inherited Label1: TLabel [2]"; an object without a name is
    // written with its class alone.
    String h = (o.Flags & ffInline) ? "inline " : (o.Flags & ffInherited) ? "inherited " : "object ";
    h += o.Name.empty() ? o.ClassName : o.Name + ": " + o.ClassName;
    if (o.Flags & ffChildPos)
        h += " [" + std::to_string(o.Position) + "]";
    return h;
}

// A Spelling is written exactly as it stands, with no indent or line ends applied. Without one,
// Value must be set; Emit sees to that by coming here for a source property only when one of the
// two is there.
String ValueSpelling(const TDocProp& p, const String& indent, const String& eol)
{
    return p.Spelling.empty() ? WithEol(FormValueText(*p.Value, indent), eol) : p.Spelling;
}

// Writes an object from its values alone, two blanks deeper at each level, beginning at the start
// of a line and ending with a line break.
void EmitNew(const TDocObject& o, const String& indent, const String& eol, String& out)
{
    out += indent + Header(o) + eol;
    for (auto& p : o.Props)
        if (!p.Removed)
            out += indent + "  " + p.Name + " = " + ValueSpelling(p, indent + "  ", eol) + eol;
    for (auto& c : o.Children)
        if (!c->Removed)
            EmitNew(*c, indent + "  ", eol, out);
    out += indent + "end" + eol;
}

void Emit(const TDocObject& o, const std::string& s, const String& eol, String& out)
{
    std::size_t cursor = o.Begin;
    // The cursor does not move backwards: with the cursor at 40, copyTo(25) writes nothing and
    // leaves it at 40. Several insertions at one place therefore follow each other in list order
    // without repeating source text.
    auto copyTo = [&](std::size_t to) {
        if (to > cursor)
            out.append(s, cursor, to - cursor);
        cursor = std::max(cursor, to);
    };
    // A source object without a name has an empty name range and so nothing to replace.
    if (o.NameChanged && o.NameEnd > o.NameBegin) {
        copyTo(o.NameBegin);
        out += o.Name;
        cursor = o.NameEnd;
    }
    const String propIndent = o.Indent + "  ";
    for (std::size_t i = 0; i < o.Props.size(); ++i) {
        const TDocProp& p = o.Props[i];
        if (p.FromSource) {
            // Copies up to the line and then jumps over it; leaving out the jump would write the
            // removed property again with the next copy.
            if (p.Removed) {
                copyTo(p.LineBegin);
                cursor = p.LineEnd;
            } else if (p.Value || !p.Spelling.empty()) {
                // Replaces the value between its two ends. A property can come here with a
                // Spelling and no Value, when a command changed how a picture is written but not
                // its data.
                copyTo(p.ValueBegin);
                out += ValueSpelling(p, p.Indent, eol);
                cursor = p.ValueEnd;
            }
            continue;
        }
        if (p.Removed)
            continue;
        // After the property before it, or after the header line.
        std::size_t at = o.HeaderLineEnd;
        String indent = propIndent;
        // Looks back for the nearest source property, a removed one included, since its LineEnd
        // still marks a place in the text. With Left and Width in the source and a new Top between
        // them, Top lands after Left's line with Left's indent.
        for (std::size_t j = i; j-- > 0;)
            if (o.Props[j].FromSource) {
                at = o.Props[j].LineEnd;
                indent = o.Props[j].Indent;
                break;
            }
        // With no source property before it, the new line takes the indent of one that follows, so
        // that it lines up with a description indented otherwise than by two blanks.
        for (std::size_t j = i + 1; j < o.Props.size() && indent == propIndent; ++j)
            if (o.Props[j].FromSource)
                indent = o.Props[j].Indent;
        copyTo(at);
        out += indent + p.Name + " = " + ValueSpelling(p, indent, eol) + eol;
    }
    // The children: in source order each keeps its place; reordered, they are written out in
    // the new order between the first and the last source child.
    bool reordered = false;
    // The order counts as changed when SourceIndex falls from one remaining source child to the
    // next: 0, 2, 1 is reordered, while 0, 1, 3 is just a list with a child gone.
    std::size_t last = 0;
    bool any = false;
    for (auto& c : o.Children)
        if (c->FromSource && !c->Removed) {
            if (any && c->SourceIndex < last)
                reordered = true;
            last = c->SourceIndex;
            any = true;
        }
    const String childIndent = o.Indent + "  ";
    if (!reordered) {
        for (std::size_t i = 0; i < o.Children.size(); ++i) {
            const TDocObject& c = *o.Children[i];
            if (c.FromSource) {
                // Copies what lies between the last child and this one, comments included. The
                // nested Emit then writes the child up to its End, so this cursor must jump there,
                // whether the child was written or removed.
                copyTo(c.Begin);
                if (c.Removed) {
                    cursor = c.End;
                } else {
                    Emit(c, s, eol, out);
                    cursor = c.End;
                }
                continue;
            }
            if (c.Removed)
                continue;
            // A new child goes right after the child before it: at that one's End if it is from
            // the source, else at the cursor, where the last new one was written. At the head of
            // the list it goes before the first source child, and with no source child at all
            // before the "end" line.
            std::size_t at = std::string::npos;
            if (i > 0)
                at = o.Children[i - 1]->FromSource ? o.Children[i - 1]->End : cursor;
            else
                for (std::size_t j = i + 1; j < o.Children.size() && at == std::string::npos; ++j)
                    if (o.Children[j]->FromSource)
                        at = o.Children[j]->Begin;
            if (at == std::string::npos)
                at = o.EndLineBegin;
            copyTo(at);
            EmitNew(c, childIndent, eol, out);
        }
    } else {
        // The span from the first source child to the end of the last is replaced as a whole.
        // Removed children count for its bounds, so that their text is skipped too. A child takes
        // along what lies within its own Begin and End.
        std::size_t first = std::string::npos, end = 0;
        for (auto& c : o.Children)
            if (c->FromSource) {
                first = std::min(first, c->Begin);
                end = std::max(end, c->End);
            }
        copyTo(first);
        for (auto& c : o.Children) {
            if (c->Removed)
                continue;
            if (c->FromSource)
                Emit(*c, s, eol, out);
            else
                EmitNew(*c, childIndent, eol, out);
        }
        cursor = end;
    }
    // Copies what is left: the "end" line and, for the root, the text after it.
    copyTo(o.End);
}

String ModelText(const TModel& m)
{
    String out;
    out.reserve(m.Source->size() + 256);
    Emit(*m.Root, *m.Source, m.Eol, out);
    return out;
}

// ---- values -----------------------------------------------------------------------------------

bool IsIntType(TValueType t)
{
    return t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32 || t == TValueType::vaInt64;
}
bool IsTextType(TValueType t)
{
    return t == TValueType::vaString || t == TValueType::vaLString || t == TValueType::vaWString ||
           t == TValueType::vaUTF8String;
}

// Compares what two values mean, not how they are stored: 5 as vaInt8 equals 5 as vaInt32, and
// equal texts match whatever string type holds them. Without this, a value that merely changed its
// storage type would count as edited and its source text would be rewritten.
bool SameFormValue(const TFormValue& a, const TFormValue& b)
{
    if (IsIntType(a.Type) || IsIntType(b.Type))
        return IsIntType(a.Type) && IsIntType(b.Type) && a.Int == b.Int;
    if (IsTextType(a.Type) || IsTextType(b.Type))
        return IsTextType(a.Type) && IsTextType(b.Type) && a.Text == b.Text;
    if (a.Type != b.Type || a.Text != b.Text || a.Bytes != b.Bytes || a.List.size() != b.List.size())
        return false;
    // The items of a set have no order, so [akLeft, akTop] equals [akTop, akLeft]. The elements of
    // a List are compared in order further down.
    if (a.Type == TValueType::vaSet) {
        std::set<String> x(a.Items.begin(), a.Items.end()), y(b.Items.begin(), b.Items.end());
        if (x != y)
            return false;
    }
    // NaN is not equal to itself, so two NaNs are let through explicitly; a form holding one would
    // else differ from its own copy.
    if (a.Float != b.Float && !(a.Float != a.Float && b.Float != b.Float))
        return false;
    for (std::size_t i = 0; i < a.List.size(); ++i)
        if (!SameFormValue(a.List[i], b.List[i]))
            return false;
    return true;
}

// A number where the other side has a name for it (clRed and 255, crHandPoint and -21).
bool NamedNumber(const TFormValue& ident, const TFormValue& number)
{
    // The name must be the first argument and the number the second, so ValueKept asks twice with
    // the sides swapped.
    if (ident.Type != TValueType::vaIdent || !IsIntType(number.Type))
        return false;
    TColor color;
    // Colours are tried first, and a name found there is settled there; the cursor names are
    // looked through only for a name that is no colour.
    if (IdentToColor(ident.Text, color))
        return std::int64_t(color) == number.Int;
    for (auto& [n, c] : CursorNames())
        if (ident.Text == n)
            return std::int64_t(c) == number.Int;
    return false;
}

// Looser than SameFormValue, for holding what a command asked against what the component then has.
// Asking for nil is met by an empty text, but asking for a text is not met by nil.
bool ValueKept(const TFormValue& asked, const TFormValue& kept)
{
    if (SameFormValue(asked, kept) || NamedNumber(asked, kept) || NamedNumber(kept, asked))
        return true;
    // nil asks for nothing, which an unbound event or an empty text is.
    return asked.Type == TValueType::vaNil && (kept.Type == TValueType::vaNil || (IsTextType(kept.Type) && kept.Text.empty()));
}

bool SameTree(const TFormObject& a, const TFormObject& b)
{
    return !FirstDifferentItem(a, b).has_value();
}

// Where two trees first differ, in words: "Label1.Width: 65, read back 24".
String Difference(const TFormObject& a, const TFormObject& b)
{
    // Goes down in a fixed order, own name, then properties, then children, and words the first
    // difference it meets. Properties are compared by position, so the first place where the names
    // part decides the message. Values are cut to 60 characters, as a picture's text may be very
    // long.
    if (a.Name != b.Name || a.ClassName != b.ClassName)
        return a.Name + ": " + a.ClassName + ", read back " + b.Name + ": " + b.ClassName;
    for (std::size_t i = 0; i < std::max(a.Properties.size(), b.Properties.size()); ++i) {
        if (i >= a.Properties.size())
            return a.Name + "." + b.Properties[i].Name + " appears when read back";
        if (i >= b.Properties.size() || a.Properties[i].Name != b.Properties[i].Name)
            return a.Name + "." + a.Properties[i].Name + " is lost when read back";
        const TFormValue &x = a.Properties[i].Value, &y = b.Properties[i].Value;
        if (!SameFormValue(x, y))
            return a.Name + "." + a.Properties[i].Name + ": " + FormValueText(x).substr(0, 60) + ", read back " +
                   FormValueText(y).substr(0, 60);
    }
    for (std::size_t i = 0; i < std::max(a.Children.size(), b.Children.size()); ++i) {
        if (i >= a.Children.size())
            return b.Children[i].Name + " appears when read back";
        if (i >= b.Children.size())
            return a.Children[i].Name + " is lost when read back";
        // The first child that differs is entered and its own difference is reported, so the
        // message names the innermost object and not the form.
        if (!SameTree(a.Children[i], b.Children[i]))
            return Difference(a.Children[i], b.Children[i]);
    }
    return "the order of their items";
}

// The pointer returned, like those of the finders below, points into the tree that was passed in
// and is good only as long as that tree is not changed or dropped.
const TFormProperty* FindProp(const TFormObject& o, const String& name)
{
    for (auto& p : o.Properties)
        if (p.Name == name)
            return &p;
    return nullptr;
}

// Looks at direct children alone, which is what pairing two levels in Merge needs; FindNode
// searches the whole tree, starting with the object itself.
const TFormObject* FindChild(const TFormObject& o, const String& name)
{
    for (auto& c : o.Children)
        if (c.Name == name)
            return &c;
    return nullptr;
}

const TFormObject* FindNode(const TFormObject& o, const String& name)
{
    if (o.Name == name)
        return &o;
    for (auto& c : o.Children)
        if (auto* f = FindNode(c, name))
            return f;
    return nullptr;
}

TFormObject* FindNodeMut(TFormObject& o, const String& name)
{
    if (o.Name == name)
        return &o;
    for (auto& c : o.Children)
        if (auto* f = FindNodeMut(c, name))
            return f;
    return nullptr;
}

// Carries what a command changed in the writer's view of the form (before, after) into the
// model: only the properties whose stored value changed, only the objects that came or went.
void Merge(TDocObjectPtr& m, const TFormObject* before, const TFormObject& after)
{
    // An unchanged object is left before Mut is called, so it stays shared with the undo history,
    // and its source text is written back untouched.
    if (before && SameTree(*before, after))
        return;
    TDocObject& o = Mut(m);
    // Properties.
    for (std::size_t i = 0; i < after.Properties.size(); ++i) {
        const TFormProperty& p = after.Properties[i];
        const TFormProperty* old = before ? FindProp(*before, p.Name) : nullptr;
        // The comparison is between two stored trees and not with the source, so a property that
        // the source spells in another way than the writer would is not rewritten just for that.
        if (old && SameFormValue(old->Value, p.Value))
            continue;
        auto value = std::make_shared<const TFormValue>(p.Value);
        // Removed properties are searched too: one that was cut earlier and now has a value again
        // takes back its old line in the source instead of being added as a second one.
        auto it = std::find_if(o.Props.begin(), o.Props.end(), [&](const TDocProp& d) { return d.Name == p.Name; });
        if (it != o.Props.end()) {
            it->Removed = false;
            it->Value = value;
            // The old spelling belonged to the old value. If it stayed, Emit would write the
            // former {file} reference in place of the new data.
            it->Spelling.clear();
            continue;
        }
        // In published order: after the nearest property before it that the object holds, else
        // before the nearest one after it.
        auto held = [&](const String& name) {
            return std::find_if(o.Props.begin(), o.Props.end(), [&](const TDocProp& d) { return d.Name == name && !d.Removed; });
        };
        // When the form stores Left, Top, Width and the object holds only Left and Width, Top goes
        // in at index 1, just after Left. The search forward is needed when nothing before it is
        // held; with no neighbour at all it is appended.
        std::optional<std::size_t> at;
        for (std::size_t j = i; j-- > 0 && !at;)
            if (auto prev = held(after.Properties[j].Name); prev != o.Props.end())
                at = std::size_t(prev - o.Props.begin()) + 1;
        for (std::size_t j = i + 1; j < after.Properties.size() && !at; ++j)
            if (auto next = held(after.Properties[j].Name); next != o.Props.end())
                at = std::size_t(next - o.Props.begin());
        TDocProp d;
        d.Name = p.Name;
        d.Value = value;
        o.Props.insert(o.Props.begin() + std::ptrdiff_t(at.value_or(o.Props.size())), std::move(d));
    }
    if (before)
        for (auto& p : before->Properties)
            if (!FindProp(after, p.Name)) {
                // Here the form does not store the property any more, for instance because it is
                // back at its default.
                for (auto it = o.Props.begin(); it != o.Props.end(); ++it)
                    if (it->Name == p.Name && !it->Removed) {
                        if (it->FromSource)
                            it->Removed = true;
                        else
                            o.Props.erase(it);
                        break;
                    }
            }
    // Children: those of the writer's view, in its order; removed source children keep their
    // place among the source ones, so that the text around them stays.
    std::vector<TDocObjectPtr> kept;
    // Children are paired by name, so a renamed one must already bear its new name in both before
    // and the model. Otherwise it would be taken for a deletion and a new object, and its own
    // source text would be lost.
    for (auto& c : after.Children) {
        const TFormObject* old = before ? FindChild(*before, c.Name) : nullptr;
        auto it = std::find_if(o.Children.begin(), o.Children.end(),
                               [&](const TDocObjectPtr& d) { return d->Name == c.Name && !d->Removed; });
        if (old && it != o.Children.end()) {
            // Merging works on a second pointer to the child, so a change makes a copy and leaves
            // the original to whoever still holds it.
            TDocObjectPtr child = *it;
            Merge(child, old, c);
            kept.push_back(child);
        } else {
            kept.push_back(NewModelOf(c));
        }
    }
    std::vector<TDocObjectPtr> removed;
    for (auto& d : o.Children) {
        if (d->Removed && d->FromSource) {
            removed.push_back(d);
            continue;
        }
        // A source child that the form no longer has is marked on a copy and kept in the list. One
        // that a command had added is simply left out, having no text to cut.
        if (std::none_of(kept.begin(), kept.end(), [&](const TDocObjectPtr& k) { return k->Name == d->Name; }) &&
            d->FromSource) {
            TDocObjectPtr gone = d;
            Mut(gone).Removed = true;
            removed.push_back(gone);
        }
    }
    for (auto& r : removed) {
        // Each removed child goes before the first kept source child with a higher SourceIndex.
        // With A, B, C at 0, 1, 2 and B deleted, B lands before C again; Emit has to meet it there
        // to skip its lines.
        auto at = std::find_if(kept.begin(), kept.end(),
                               [&](const TDocObjectPtr& k) { return k->FromSource && k->SourceIndex > r->SourceIndex; });
        kept.insert(at, r);
    }
    o.Children = std::move(kept);
}

// Finds an object that is not removed, by name, at any depth. With mutate set, the objects on the
// way down are made writable, so m must then belong to a model whose change is intended.
TDocObject* FindModel(TDocObjectPtr& m, const String& name, bool mutate)
{
    if (m->Name == name && !m->Removed)
        return mutate ? &Mut(m) : m.get();
    for (auto& c : m->Children) {
        if (c->Removed)
            continue;
        // The first search is read-only and on a pointer of its own, so that only the path to the
        // object found is copied, and not the subtrees that were searched in vain.
        TDocObjectPtr probe = c;
        if (!FindModel(probe, name, false))
            continue;
        if (!mutate)
            return FindModel(c, name, false);
        // This may put a copy in m's place while c still refers to the list of the former object,
        // which its other owners keep alive. The child is therefore looked up again in the new
        // list, and the change goes into the copy.
        Mut(m);
        for (auto& c2 : m->Children)
            if (c2.get() == c.get() || (c2->Name == c->Name && !c2->Removed))
                return FindModel(c2, name, true);
    }
    return nullptr;
}

// The text with each {file 'NAME'} block's relative NAME made relative to another folder: the
// same file, from where the text now lies. Blocks spelled with #codes are left as they are.
String RebaseFileBlocks(const String& s, const fs::path& from, const fs::path& to, int& rewritten)
{
    // A small scanner that copies the text through and replaces only the quoted names. copied
    // marks how far the source has been taken over; the stretch before a name is written when that
    // name is replaced, and the rest at the end.
    String out;
    std::size_t i = 0, copied = 0;
    auto blanks = [&](std::size_t k) {
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\r' || s[k] == '\n'))
            ++k;
        return k;
    };
    while (i < s.size()) {
        const char c = s[i];
        // Comments are passed over whole, so that a quote or a brace in one does not start a
        // string or a block.
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '\'') {
            // A doubled quote is a quote within the string and does not end it. An unclosed string
            // is given up at the line break, so the scan picks up again on the next line.
            for (++i; i < s.size() && s[i] != '\n'; ++i)
                if (s[i] == '\'') {
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        ++i;
                        continue;
                    }
                    break;
                }
            ++i;
            continue;
        }
        if (c != '{') {
            ++i;
            continue;
        }
        std::size_t k = blanks(i + 1);
        auto lower = [&](std::size_t at) { return at < s.size() ? char(std::tolower((unsigned char)s[at])) : '\0'; };
        // Only the whole word counts, in upper or lower case: "{files" or "{file_1" is passed
        // over. Reading past the end yields a null character, which spares a length check at each
        // step.
        if (!(lower(k) == 'f' && lower(k + 1) == 'i' && lower(k + 2) == 'l' && lower(k + 3) == 'e') ||
            std::isalnum((unsigned char)lower(k + 4)) || lower(k + 4) == '_') {
            ++i;
            continue;
        }
        k = blanks(k + 4);
        if (k >= s.size() || s[k] != '\'') {
            i = k;
            continue;
        }
        const std::size_t open = k;
        String name;
        bool closed = false;
        for (++k; k < s.size() && s[k] != '\n'; ++k) {
            if (s[k] == '\'') {
                if (k + 1 < s.size() && s[k + 1] == '\'') {
                    name += '\'';
                    ++k;
                    continue;
                }
                closed = true;
                break;
            }
            name += s[k];
        }
        if (!closed) {
            i = k;
            continue;
        }
        const std::size_t close = k + 1;
        // The name is left alone unless the closing brace follows its last quote, since a name
        // that goes on with #codes would be only partly read here. An absolute name holds from any
        // folder.
        if (blanks(close) >= s.size() || s[blanks(close)] != '}' || fs::path(name).is_absolute()) {
            i = close;
            continue;
        }
        std::error_code ec;
        // The name is resolved against the old folder and then expressed from the new one:
        // 'pics/x.png' in /a/forms becomes '../forms/pics/x.png' for a text that goes to /a/out.
        const fs::path target = fs::weakly_canonical(from / name, ec);
        fs::path relative = target.lexically_relative(fs::weakly_canonical(to, ec));
        // No relative path leads from the one to the other, so the full path is written.
        if (relative.empty())
            relative = target;
        String quoted = "'";
        for (char ch : relative.generic_string()) {
            quoted += ch;
            if (ch == '\'')
                quoted += '\'';
        }
        quoted += "'";
        out.append(s, copied, open - copied);
        out += quoted;
        copied = close;
        // Counts only names that really came out different, since save reports this number.
        if (quoted != s.substr(open, close - open))
            ++rewritten;
        i = close;
    }
    out.append(s, copied, String::npos);
    return out;
}

// ---- the stand-in form ------------------------------------------------------------------------

// A form of the description's class, which the designer has no code of: no fields, no methods;
// its event bindings are kept by name.
class TDesignedForm : public TForm {
public:
    // A plain TForm that answers ClassType with the class it was given. The class object is not
    // owned here and must outlive the form.
    explicit TDesignedForm(TClass cls) : TForm(nullptr, 0), FClass(cls) {}
    TClass ClassType() const override { return FClass; }
private:
    TClass FClass;
};

struct TFormWithoutDescription : TForm {
    explicit TFormWithoutDescription(TComponent* owner) : TForm(owner, 0) {}
};

// What a new instance of the class holds: the nearest class of the chain that can be created.
std::unique_ptr<TComponent> FreshInstance(TClass cls)
{
    // Climbs from the class to its parents and takes the first that can be created. At TForm an
    // ordinary form serves, so a description's own class, which descends from TForm, gets an
    // instance to compare with. Null comes back when the chain ends without either.
    for (TClass c = cls; c; c = c->Parent) {
        if (c->Create)
            return std::unique_ptr<TComponent>(c->Create(nullptr));
        if (c == TForm::StaticClass())
            return std::unique_ptr<TComponent>(Create<TFormWithoutDescription>(nullptr));
    }
    return nullptr;
}

// The property at a dotted path, and the object that holds it.
struct TPropAt {
    TPersistent* Holder = nullptr;
    const TPropInfo* Info = nullptr;
};

// Follows a path such as Font.Size: finds Font on the component, steps into the object it holds
// and finds Size there. The result names the innermost holder, so callers can read the property
// without knowing the path. A path that leads nowhere throws, which lets commands check it before
// they change anything.
TPropAt FindPath(TPersistent* o, const String& path)
{
    std::size_t start = 0;
    for (;;) {
        const auto dot = path.find('.', start);
        const String part = path.substr(start, dot == String::npos ? String::npos : dot - start);
        const TPropInfo* info = o ? o->ClassType()->FindProperty(part) : nullptr;
        if (!info)
            throw EDesignError("Property " + part + " does not exist");
        if (dot == String::npos)
            return {o, info};
        if (info->Kind != TPropKind::Object)
            throw EDesignError("Property " + part + " has no member properties");
        o = std::get<TPersistent*>(info->Get(o));
        start = dot + 1;
    }
}

bool IsIdent(const String& s)
{
    if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum((unsigned char)c) || c == '_'))
            return false;
    return true;
}

String Trim(const String& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a]))
        ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

std::vector<String> Words(const String& s)
{
    std::vector<String> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace((unsigned char)s[i]))
            ++i;
        std::size_t j = i;
        while (j < s.size() && !std::isspace((unsigned char)s[j]))
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole text must be the number: no blanks, no plus sign, and a value beyond int fails. A
// failed call may still have written to out, as "12x" sets 12 and returns false, so callers must
// look at the result first.
bool ParseInt(const String& s, int& out)
{
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size();
}

bool ParsePair(const String& s, int& a, int& b)
{
    const auto comma = s.find(',');
    return comma != String::npos && ParseInt(Trim(s.substr(0, comma)), a) && ParseInt(Trim(s.substr(comma + 1)), b);
}

// Empty pieces are skipped: "A, ,B," gives A and B, and a lone comma gives an empty list.
std::vector<String> SplitNames(const String& s)
{
    std::vector<String> out;
    std::size_t start = 0;
    for (;;) {
        const auto comma = s.find(',', start);
        String name = Trim(s.substr(start, comma == String::npos ? String::npos : comma - start));
        if (!name.empty())
            out.push_back(name);
        if (comma == String::npos)
            return out;
        start = comma + 1;
    }
}

// One value in the text form's syntax, read by the description compiler, with its messages.
TFormValue CompileValue(const String& name, const String& text, const fs::path& baseDir)
{
    // Wraps the value in a tiny object so that the compiler for whole descriptions can read it. A
    // value in a command thus follows the same syntax as one in a file.
    const String source = "object A: T\n  " + name + " = " + text + "\nend\n";
    try {
        TFormObject holder = CompileFormText(source, "value", baseDir);
        // A text with a line break could bring a second property or a child along, as "1" followed
        // by "Top = 2" on a new line would; it is refused, so one command sets one value.
        if (holder.Properties.size() != 1 || !holder.Children.empty())
            throw EDesignError("not one value: " + text);
        return holder.Properties[0].Value;
    } catch (const EFormSyntaxError& e) {
        throw EDesignError("Invalid value " + text + ": " + e.Detail);
    }
}

// The file a value names when it is one {file '...'} block, already compiled, else nothing.
std::optional<String> FileBlockName(const String& value)
{
    // Tells a reference to a file from data written out in braces, by the word file after the
    // opening brace.
    const String t = Trim(value);
    if (t.size() < 2 || t.front() != '{' || t.back() != '}')
        return std::nullopt;
    const String inner = Trim(t.substr(1, t.size() - 2));
    auto lower = [](char c) { return char(std::tolower((unsigned char)c)); };
    if (inner.size() < 5 || lower(inner[0]) != 'f' || lower(inner[1]) != 'i' || lower(inner[2]) != 'l' ||
        lower(inner[3]) != 'e' || std::isalnum((unsigned char)inner[4]) || inner[4] == '_')
        return std::nullopt;
    // The name in the text form's string syntax, read by the compiler.
    const TFormValue name = CompileValue("Name", Trim(inner.substr(4)), ".");
    if (!IsTextType(name.Type))
        return std::nullopt;
    return name.Text;
}

// A name in the text form's string syntax: quoted, a quote doubled, control characters as #codes.
String QuotedName(const String& s)
{
    // Quotes are opened and closed around control characters: it's.png becomes 'it''s.png', and a
    // tab between a and b gives 'a'#9'b'. An empty name still needs its pair of quotes.
    String out;
    bool open = false;
    for (char ch : s) {
        const auto c = (unsigned char)ch;
        if (c < 0x20 || c == 0x7F) {
            if (open)
                out += '\'';
            open = false;
            out += "#" + std::to_string(c);
            continue;
        }
        if (!open)
            out += '\'';
        open = true;
        out += ch;
        if (ch == '\'')
            out += '\'';
    }
    if (open)
        out += '\'';
    return out.empty() ? String("''") : out;
}

// A {file} block naming the file (as given: absolute, or relative to the current folder)
// relative to the description's folder, so that the form moves with its folder. The file's own
// name is kept, so a link stays a link and its sharper copies are looked for beside it.
String FileReference(const String& name, const fs::path& baseDir)
{
    std::error_code ec;
    const fs::path given = fs::absolute(fs::path(name), ec);
    // Only the folder is resolved through links, and the last part is put back as given. For a
    // description in /p/forms, the file /p/img/a.png becomes {file '../img/a.png'}.
    const fs::path folder = fs::weakly_canonical(given.parent_path(), ec);
    const fs::path target = folder / given.filename();
    fs::path relative = target.lexically_relative(fs::weakly_canonical(fs::absolute(baseDir, ec), ec));
    if (relative.empty())
        relative = target;
    return "{file " + QuotedName(relative.generic_string()) + "}";
}

// The binary form starts with the signature TPF0. Whatever does not is treated as text, a file
// shorter than four bytes included, and it is then up to the compiler to accept it.
bool IsTextDescription(const std::vector<std::uint8_t>& bytes)
{
    return !(bytes.size() >= 4 && bytes[0] == 'T' && bytes[1] == 'P' && bytes[2] == 'F' && bytes[3] == '0');
}

struct TDiskStamp {
    bool Known = false;
    std::int64_t Size = 0, MTime = 0;
};

// A file that cannot be looked at gives a stamp with Known false. The time is put together in
// nanoseconds, so two writes within one second can still be told apart.
TDiskStamp StampOf(const String& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    return {true, std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

// ---- the document -----------------------------------------------------------------------------

struct QLX_HIDDEN TFormDocument::TImpl {
    String Path;
    bool ExplicitBase = false;  // {file} names are relative to a folder given, not to the file's
    bool BinaryFile = false;
    // Declared before Root on purpose: members are destroyed in reverse order, and Root refers to
    // this class for as long as it lives.
    std::unique_ptr<TClassInfo> StandIn;
    TClass RealClass = nullptr;  // the program's class of that name, when linked in
    std::unique_ptr<TDesignedForm> Root;
    TModel Model;
    // The model of the text as opened is made when a command first needs it, so that opening
    // shows the form without waiting for the bookkeeping of edits. Until then, the compiled
    // tree (its values given back: only names are needed) and the spans wait here.
    struct TOpened {
        TFormObject Tree;
        TFormTextObjectSpan Spans;
    };
    // While this is set, Model.Root is null, so EnsureModel must run before anything reads or
    // copies the object tree. Whatever replaces the model must drop this first.
    std::unique_ptr<TOpened> Opened;
    void EnsureModel()
    {
        if (!Opened)
            return;
        Model.Root = ModelOf(Opened->Tree, Opened->Spans, *Model.Source, true);
        Opened.reset();
    }
    // Shared, since a form's text may be large: ModelText(Model), and what was opened or saved.
    std::shared_ptr<const std::string> Text, Baseline;
    // Size and time of the file as it was last opened or saved, for ChangedOnDisk.
    TDiskStamp Stamp;
    // The writer's view of the live form, made when first needed after a change.
    mutable std::optional<TFormObject> StoredCache;
    // The reference holds until the cache is reset by Settle or Load. Code that needs the tree
    // across a change must copy it, as Change does with its state from before.
    const TFormObject& Stored() const
    {
        if (!StoredCache)
        {
            // What the form shows once painted: a control that sizes itself to its picture does it then.
            PaintOnce();
            StoredCache = WriteComponentTree(Root.get());
        }
        return *StoredCache;
    }
    // Plain pointers into the live form, which dangle once its components are destroyed. The names
    // beside them are what lasts, and ResolveSelection finds the components again from them after
    // each rebuild.
    std::vector<TComponent*> Selection;
    std::vector<String> SelectionNames;
    String Clipboard;
    std::function<void()> OnChanged;

    // Both sides of a step are complete models, each with its own source text and base folder, so
    // undoing does not depend on the steps around it and still works after a save has replaced the
    // source.
    struct TStep {
        String Line;
        TModel Before, After;
        std::vector<String> SelBefore, SelAfter;
    };
    std::vector<TStep> Undo, Redo;

    // Reads the text into the (emptied) stand-in form and lets it settle.
    void Build(const String& text)
    {
        // Compiled before the form is touched, so a text that does not compile leaves the old
        // components in place.
        TFormObject tree = CompileFormText(text, Path.empty() ? "form" : Path, Model.BaseDir);
        Load(tree);
    }

    // Replaces what the form holds with the tree. fresh is for a form just made, whose own
    // properties need no reset. All pointers to earlier components are invalid afterwards, and the
    // selection is found again by name at the end.
    void Load(const TFormObject& tree, bool fresh = false)
    {
        Root->DestroyComponents();
        if (!fresh)
            ResetRoot();
        try {
            TReader(Root.get()).ReadRoot(tree);
        } catch (...) {
            // A read that broke off may have left some of the components, so these are cleared
            // away before the error goes on.
            Root->DestroyComponents();
            throw;
        }
        // Painted when first needed (a command, or the window), not at every read.
        StoredCache.reset();
        ResolveSelection();
    }

    // The form's own properties back to a fresh form's, before a description is read again.
    void ResetRoot()
    {
        // A property that the next description does not mention would otherwise keep what the last
        // one set. The values are taken from a fresh instance of the same class and go in through
        // the reader, as those of a description do.
        auto fresh = FreshInstance(StandIn.get());
        TReader reader(Root.get());
        std::function<void(TPersistent*, const TPersistent*, const String&)> reset =
            [&](TPersistent* target, const TPersistent* model, const String& prefix) {
                for (const TPropInfo* info : target->ClassType()->AllProperties()) {
                    // The form's own name is left as it is; on nested objects a property called
                    // Name, such as a font's, is reset like the others.
                    if (prefix.empty() && info->Name == "Name")
                        continue;
                    if (info->Kind == TPropKind::Object) {
                        const TPropValue mv = info->Get(model);
                        auto* f = std::get_if<TPersistent*>(&mv);
                        const TPropValue tv = info->Get(target);
                        auto* tp = std::get_if<TPersistent*>(&tv);
                        // Nested objects are matched member by member only when both sides exist
                        // and are of the same class, since the same property descriptions are used
                        // to read the one and write the other.
                        if (tp && *tp && f && *f && (*tp)->ClassType() == (*f)->ClassType())
                            reset(*tp, *f, prefix + info->Name + ".");
                        continue;
                    }
                    TFormValue v;
                    if (!PropertyFormValue(*info, prefix + info->Name, info->Get(model), v))
                        continue;
                    // A property that refuses its default value is left as it is, and the rest are
                    // still reset.
                    try {
                        info->Read(target, v, reader);
                    } catch (const Exception&) {
                    }
                }
            };
        reset(Root.get(), fresh.get(), "");
    }

    // The picture is thrown away; what counts is what painting does to the controls, such as one
    // that takes its size from its picture. A form without a client area has nothing to paint.
    void PaintOnce() const
    {
        TBitmap scratch;
        if (Root->ClientWidth() > 0 && Root->ClientHeight() > 0)
            Root->PaintTo(scratch);
    }

    // After a change: painted now, so that what it sized is there to compare.
    void Settle()
    {
        // Painting comes first, as it can still change sizes; the cached tree is dropped after it,
        // so that the next Stored reads the settled form.
        PaintOnce();
        StoredCache.reset();
    }

    TComponent* Find(const String& name) const
    {
        if (name == Root->Name())
            return Root.get();
        return Root->FindComponent(name);
    }

    TComponent* Need(const String& name) const
    {
        TComponent* c = Find(name);
        if (!c)
            throw EDesignError("Component " + name + " not found in " + Root->Name());
        return c;
    }

    // Names that are no longer on the form drop out of both lists, so the two stay in step, entry
    // by entry.
    void ResolveSelection()
    {
        Selection.clear();
        std::vector<String> names;
        for (auto& n : SelectionNames)
            if (TComponent* c = Find(n)) {
                Selection.push_back(c);
                names.push_back(n);
            }
        SelectionNames = names;
    }

    void Select(const std::vector<TComponent*>& list)
    {
        Selection = list;
        SelectionNames.clear();
        for (auto* c : list)
            SelectionNames.push_back(c->Name());
    }

    // Without names the command acts on the selection, otherwise on the components listed, whether
    // selected or not. An empty result is an error, so callers can rely on at least one target.
    std::vector<TComponent*> Targets(const String& names) const
    {
        std::vector<TComponent*> out;
        if (Trim(names).empty()) {
            out = Selection;
        } else {
            for (auto& n : SplitNames(names))
                out.push_back(Need(n));
        }
        if (out.empty())
            throw EDesignError("nothing selected");
        return out;
    }

    // For commands that move or size things: the form itself and components that are not controls
    // are refused before any of the targets has been touched.
    std::vector<TControl*> Controls(const String& names) const
    {
        std::vector<TControl*> out;
        for (TComponent* c : Targets(names)) {
            if (c == Root.get())
                throw EDesignError("the form itself cannot be moved this way; set its Left and Top");
            auto* control = dynamic_cast<TControl*>(c);
            if (!control)
                throw EDesignError(c->Name() + " is a " + c->ClassName() + ", which has no place on the form");
            out.push_back(control);
        }
        return out;
    }

    // Strips the number at the end and takes the first free one: for Button7 with Button1 on the
    // form, the answer is Button2. A base made up of digits alone falls back to Component1 and
    // onwards.
    String FreshName(const String& base) const
    {
        String stem = base;
        while (!stem.empty() && std::isdigit((unsigned char)stem.back()))
            stem.pop_back();
        if (stem.empty())
            stem = "Component";
        for (int n = 1;; ++n)
            if (!Find(stem + std::to_string(n)))
                return stem + std::to_string(n);
    }

    void Changed()
    {
        if (OnChanged)
            OnChanged();
    }

    // Runs a change of the live form, and carries what it changed into the model; on any
    // failure the form is read again from the model, which the change never reached.
    // respell, when given, may set how values of the new model are written (Spelling).
    String Change(const String& line, const std::function<String()>& apply,
                  const std::map<String, String>& renames = {},
                  const std::function<void(TModel&, const TFormObject&)>& respell = {})
    {
        // Must come before the copies below, since until then the model has no object tree to
        // copy.
        EnsureModel();
        TModel before = Model;
        // A copy and not a reference, because Settle drops the cache that Stored refers to.
        TFormObject storedBefore = Stored();
        std::vector<String> selBefore = SelectionNames;
        // The work goes into this copy while Model stays as it was until the text has been
        // verified; that is why a failure can go back to before.
        TModel after = Model;
        String text;
        String result;
        try {
            result = apply();
            Settle();
            // The new name is put into the model and into the tree from before, so that Merge
            // finds the object on both sides and sees a rename instead of a loss and an addition.
            for (auto& [from, to] : renames) {
                if (TDocObject* o = FindModel(after.Root, from, true)) {
                    o->Name = to;
                    o->NameChanged = true;
                }
                if (TFormObject* n = FindNodeMut(storedBefore, from))
                    n->Name = to;
            }
            Merge(after.Root, &storedBefore, Stored());
            // Comes after Merge, which clears the spelling of each value it changes.
            if (respell)
                respell(after, Stored());
            text = ModelText(after);
            // The text must read back as this very form, or nothing is kept.
            Verify(text);
        } catch (const Exception& e) {
            // The live form may be half changed, so it is built again from the old model.
            // Component pointers that a command took before the change are invalid from here on.
            Restore(before, selBefore);
            throw EDesignError(e.Message());
        } catch (const std::exception& e) {
            Restore(before, selBefore);
            throw EDesignError(e.what());
        }
        Model = std::move(after);
        Text = std::make_shared<const std::string>(std::move(text));
        ResolveSelection();
        Undo.push_back({line, std::move(before), Model, std::move(selBefore), SelectionNames});
        // What was undone before led away from a state that this edit has now left, so it cannot
        // be redone.
        Redo.clear();
        Changed();
        return result;
    }

    void Restore(const TModel& model, const std::vector<String>& selection)
    {
        // If the opened tree were still waiting, the next EnsureModel would put it over the model
        // that is restored here.
        Opened.reset();
        Model = model;
        Text = std::make_shared<const std::string>(ModelText(Model));
        SelectionNames = selection;
        Build(*Text);
    }

    void Verify(const String& text) const { Verify(text, Model.BaseDir); }
    // Builds a second form from the text, in the same way as the document's own, paints it so that
    // self-sizing controls settle, and compares its stored tree with that of the live form.
    // baseDir is the folder from which {file} names will be read, which for a save may be a new
    // one.
    void Verify(const String& text, const fs::path& baseDir) const
    {
        TFormObject tree;
        try {
            tree = CompileFormText(text, "the saved text", baseDir);
        } catch (const EFormSyntaxError& e) {
            throw EDesignError("the saved text would not compile: " + e.Message());
        }
        auto check = std::make_unique<TDesignedForm>(StandIn.get());
        check->AfterConstruction();
        check->SetDesigning(true);
        TReader(check.get()).ReadRoot(tree);
        TBitmap scratch;
        if (check->ClientWidth() > 0 && check->ClientHeight() > 0)
            check->PaintTo(scratch);
        const TFormObject again = WriteComponentTree(check.get());
        if (!SameTree(Stored(), again))
            throw EDesignError("the saved text would not read back as the same form (" + Difference(Stored(), again) + ")");
    }
};

TFormDocument::TFormDocument() : F(std::make_unique<TImpl>()) {}
TFormDocument::~TFormDocument()
{
    if (F && F->Root)
        F->Root->DestroyComponents();
}

String TFormDocument::EmptyFormText(const String& className, const String& name)
{
    // Both names go into the text as they are, one of them inside quotes as well, so they must be
    // plain identifiers.
    return "object " + name + ": " + className + "\n  Left = 0\n  Top = 0\n  Caption = '" + name +
           "'\n  ClientHeight = 300\n  ClientWidth = 400\n  PixelsPerInch = 96\n  TextHeight = 13\nend\n";
}

namespace {
std::unique_ptr<TFormDocument> Made(std::unique_ptr<TFormDocument> doc) { return doc; }
} // namespace

std::unique_ptr<TFormDocument> TFormDocument::FromText(String text, const String& baseDir)
{
    std::unique_ptr<TFormDocument> doc(new TFormDocument());
    TImpl& d = *doc->F;
    d.Model.BaseDir = baseDir.empty() ? fs::path(".") : fs::path(baseDir);
    TFormTextObjectSpan spans;
    TFormObject tree = CompileFormText(text, "form", d.Model.BaseDir, &spans);
    d.StandIn = std::make_unique<TClassInfo>(tree.ClassName, TForm::StaticClass());
    d.RealClass = GetClass(tree.ClassName);
    d.Root = std::make_unique<TDesignedForm>(d.StandIn.get());
    d.Root->AfterConstruction();
    d.Root->SetDesigning(true);
    // The first line break decides for the whole text: if it is \r\n, lines that commands add end
    // so too. This must be read before text is moved away below.
    const auto nl = text.find('\n');
    d.Model.Eol = nl != String::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
    d.Model.Source = std::make_shared<const std::string>(std::move(text));
    d.Text = d.Model.Source;
    // Source, Text and Baseline share one string at first, so Modified can answer by comparing
    // pointers.
    d.Baseline = d.Model.Source;
    d.Load(tree, true);
    // The form has been loaded by now, so the values can go; what waits for EnsureModel needs the
    // names, the classes and the spans.
    ForgetValues(tree);
    d.Opened = std::make_unique<TImpl::TOpened>(TImpl::TOpened{std::move(tree), std::move(spans)});
    return Made(std::move(doc));
}

std::unique_ptr<TFormDocument> TFormDocument::Open(const String& path, const String& folder)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const fs::path p(path);
    // {file} names are read from the folder given, else from the file's own folder, else from the
    // current one when the path has no folder part.
    const String baseDir = !folder.empty() ? folder : p.has_parent_path() ? p.parent_path().string() : String(".");
    std::unique_ptr<TFormDocument> doc;
    if (IsTextDescription(bytes)) {
        try {
            doc = FromText(String(bytes.begin(), bytes.end()), baseDir);
        } catch (const EFormSyntaxError& e) {
            // The file's own name where the text is wrong.
            throw EFormSyntaxError(path, e.Line, e.Column, e.Detail);
        }
    } else {
        // A binary description is turned into text first, so that the model and the commands work
        // the same way for both. The flag makes save write the binary form again.
        const TFormObject tree = ReadFormStream(bytes.data(), bytes.size());
        doc = FromText(WriteFormText(tree), baseDir);
        doc->F->BinaryFile = true;
    }
    doc->F->Path = path;
    doc->F->ExplicitBase = !folder.empty();
    doc->F->Stamp = StampOf(path);
    return doc;
}

TForm* TFormDocument::Root() const { return F->Root.get(); }
// The pointers are compared first, which settles the common case without going through the text.
// An edit that leads back to the same text counts as unmodified.
bool TFormDocument::Modified() const { return F->Text != F->Baseline && *F->Text != *F->Baseline; }
bool TFormDocument::CanUndo() const { return !F->Undo.empty(); }
bool TFormDocument::CanRedo() const { return !F->Redo.empty(); }
String TFormDocument::UndoText() const { return F->Undo.empty() ? String() : F->Undo.back().Line; }
String TFormDocument::RedoText() const { return F->Redo.empty() ? String() : F->Redo.back().Line; }
const String& TFormDocument::Path() const { return F->Path; }
bool TFormDocument::Binary() const { return F->BinaryFile; }
String TFormDocument::Text() const { return *F->Text; }
const std::vector<TComponent*>& TFormDocument::Selection() const { return F->Selection; }
void TFormDocument::SetOnChanged(std::function<void()> handler) { F->OnChanged = std::move(handler); }
const String& TFormDocument::Clipboard() const { return F->Clipboard; }
void TFormDocument::SetClipboard(const String& text) { F->Clipboard = text; }

bool TFormDocument::ChangedOnDisk() const
{
    if (F->Path.empty())
        return false;
    const TDiskStamp now = StampOf(F->Path);
    // A file that is gone counts as changed, so a save in place writes it again even when the
    // document itself was not edited.
    if (!now.Known)
        return true;
    // Equal size and time are taken as unchanged without reading the file. If they differ, the
    // contents decide, so a file that was merely rewritten with the same bytes does not count.
    if (now.Size == F->Stamp.Size && now.MTime == F->Stamp.MTime)
        return false;
    try {
        const auto bytes = ReadWholeFile(F->Path);
        // The baseline is text, so a binary file has to go through the same conversion as in Open
        // before it can be compared.
        if (F->BinaryFile) {
            const TFormObject tree = ReadFormStream(bytes.data(), bytes.size());
            return WriteFormText(tree) != *F->Baseline;
        }
        return String(bytes.begin(), bytes.end()) != *F->Baseline;
    } catch (const Exception&) {
        return true;
    }
}

namespace {
// x and y count from the parent's corner. The first pass looks at windowed children and the second
// at windowless ones, both from the last child to the first, so the topmost control at the point
// is found.
TComponent* HitIn(TWinControl* parent, int x, int y)
{
    // Windowed children lie above the windowless ones; among each, the later on top.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = parent->ControlCount() - 1; i >= 0; --i) {
            TControl* c = parent->Controls(i);
            const bool windowed = dynamic_cast<TWinControl*>(c) != nullptr;
            if (windowed != (pass == 0))
                continue;
            // The right and bottom edges lie outside: a control with Left 10 and Width 5 covers 10
            // to 14.
            if (x < c->Left() || y < c->Top() || x >= c->Left() + c->Width() || y >= c->Top() + c->Height())
                continue;
            // Goes into the window with the point shifted to its own corner, so the innermost
            // control wins; the window itself is the answer when none of its children is hit.
            if (auto* w = dynamic_cast<TWinControl*>(c))
                if (TComponent* inner = HitIn(w, x - c->Left(), y - c->Top()))
                    return inner;
            return c;
        }
    return nullptr;
}
} // namespace

TComponent* TFormDocument::HitTest(int x, int y) const
{
    TComponent* c = HitIn(F->Root.get(), x, y);
    return c ? c : F->Root.get();
}

String TFormDocument::Execute(const String& commandLine)
{
    TImpl& d = *F;
    const String line = Trim(commandLine);
    // Blank lines and comments do nothing and give an empty answer.
    if (line.empty() || line.starts_with("//") || line.starts_with("#"))
        return "";
    const auto space = line.find_first_of(" \t");
    const String verb = line.substr(0, space);
    const String rest = space == String::npos ? String() : Trim(line.substr(space + 1));
    auto usage = [&](const char* form) -> EDesignError { return EDesignError(String("usage: ") + form); };

    // C.P = VALUE, split where the text form would.
    auto assignment = [&](const char* form, String& component, String& path, String& value) {
        // The first = splits, so the value may contain further ones, and the first dot ends the
        // component's name. "Label1.Font.Size = 12" gives Label1, Font.Size and 12.
        const auto eq = rest.find('=');
        const String left = Trim(rest.substr(0, eq));
        const auto dot = left.find('.');
        if (eq == String::npos || dot == String::npos || dot == 0 || dot + 1 == left.size())
            throw usage(form);
        component = left.substr(0, dot);
        path = left.substr(dot + 1);
        value = Trim(rest.substr(eq + 1));
        if (value.empty())
            throw usage(form);
    };
    auto target = [&](const String& qualified, String& component, String& path) {
        const auto dot = qualified.find('.');
        if (dot == String::npos || dot == 0 || dot + 1 == qualified.size())
            throw EDesignError("expected COMPONENT.PROPERTY, not '" + qualified + "'");
        component = qualified.substr(0, dot);
        path = qualified.substr(dot + 1);
    };
    // Reads a property in the form a description would store, so it can be compared with a
    // compiled value. A property that is itself an object has no such value and is refused.
    auto currentValue = [&](TComponent* c, const String& path) {
        TPropAt at = FindPath(c, path);
        TFormValue v;
        if (!PropertyFormValue(at.Holder, *at.Info, v))
            throw EDesignError("Property " + path + " has member properties, and no value of its own");
        return v;
    };
    // Sets values through the reader, as loading does, so that a value means the same in a command
    // and in a description.
    auto apply = [&](TComponent* c, const String& path, const TFormValue& value) {
        TFormProperty prop{path, value};
        TReader(d.Root.get()).ReadComponentProperty(c, prop);
    };

    if (verb == "undo" || verb == "redo") {
        if (!rest.empty())
            throw usage(verb == "undo" ? "undo" : "redo");
        // The two verbs differ only in which stack gives the step and which takes it. They do not
        // go through Change, which would record the undoing as a step of its own and clear the
        // redo stack.
        auto& from = verb == "undo" ? d.Undo : d.Redo;
        auto& to = verb == "undo" ? d.Redo : d.Undo;
        if (from.empty())
            throw EDesignError("nothing to " + verb);
        TImpl::TStep step = std::move(from.back());
        from.pop_back();
        const bool undo = verb == "undo";
        // Rebuilds the form from the model on the wanted side of the step, together with the
        // selection that belonged to it.
        d.Restore(undo ? step.Before : step.After, undo ? step.SelBefore : step.SelAfter);
        const String what = step.Line;
        to.push_back(std::move(step));
        d.Changed();
        return (undo ? "undid " : "redid ") + what;
    }
    if (verb == "select") {
        std::vector<TComponent*> list;
        // Takes the form's components but not the form itself.
        if (rest == "all") {
            for (int i = 0; i < d.Root->ComponentCount(); ++i)
                list.push_back(d.Root->Components(i));
        } else if (rest != "none") {
            if (rest.empty())
                throw usage("select NAME[,NAME...] | all | none");
            for (auto& n : SplitNames(rest))
                list.push_back(d.Need(n));
        }
        // The names have all been looked up by now, so an unknown one leaves the old selection
        // standing. A selection is no step of its own for undo.
        d.Select(list);
        d.Changed();
        String names;
        for (auto& n : d.SelectionNames)
            names += (names.empty() ? "" : ", ") + n;
        return names.empty() ? "nothing selected" : "selected " + names;
    }
    if (verb == "expect") {
        const auto eq = rest.find('=');
        if (eq == String::npos)
            throw usage("expect C.P = VALUE | expect modified = True|False");
        const String left = Trim(rest.substr(0, eq)), value = Trim(rest.substr(eq + 1));
        if (left == "modified") {
            if (value != "True" && value != "False")
                throw usage("expect modified = True|False");
            const String is = BoolToStr(Modified(), true);
            if (is != value)
                throw EDesignError("expected modified = " + value + ", but it is " + is);
            return "ok";
        }
        String component, path;
        target(left, component, path);
        TComponent* c = d.Need(component);
        const TFormValue want = CompileValue(path, value, fs::current_path());
        const TFormValue is = currentValue(c, path);
        // The looser comparison lets a check name a colour where the form stores its number: clRed
        // is met by 255.
        if (!ValueKept(want, is))
            throw EDesignError("expected " + left + " = " + value + ", but it is " + FormValueText(is));
        return "ok";
    }
    if (verb == "copy") {
        String text;
        for (TComponent* c : d.Targets(rest)) {
            if (c == d.Root.get())
                throw EDesignError("the form itself cannot be copied");
            // The text is written from the stored tree, so it holds the component's values and
            // children but not the comments or the layout of the source.
            if (const TFormObject* node = FindNode(d.Stored(), c->Name()))
                text += WriteFormText(*node);
        }
        d.Clipboard = text;
        return "copied";
    }
    if (verb == "save") {
        const String to = rest.empty() ? d.Path : rest;
        if (to.empty())
            throw EDesignError("the document has no file yet: save PATH");
        const bool inPlace = !d.Path.empty() && IsSameFile(to, d.Path);
        // Looks at the disk as well: if the file there was changed by someone else or is gone, the
        // text is written although the document was not edited.
        if (inPlace && !Modified() && !ChangedOnDisk())
            return "unchanged, nothing written";
        // In another folder, the {file '...'} blocks are written relative to it, so that they
        // still name the same files; the check below reads them from there.
        fs::path toDir = fs::path(to).has_parent_path() ? fs::path(to).parent_path() : fs::path(".");
        String text = *d.Text;
        String note;
        std::error_code ec;
        // Both folders are resolved first, so that two ways of writing the same path do not count
        // as two folders.
        const bool otherFolder = fs::weakly_canonical(toDir, ec) != fs::weakly_canonical(d.Model.BaseDir, ec);
        // A binary description stores the data and no references, and with a folder given
        // explicitly the names go on being read from there, so neither needs new names.
        if (otherFolder && !d.BinaryFile && !d.ExplicitBase) {
            int rewritten = 0;
            text = RebaseFileBlocks(text, d.Model.BaseDir, toDir, rewritten);
            if (rewritten > 0)
                note = "; " + std::to_string(rewritten) + " {file} reference(s) written relative to " + toDir.string();
        }
        try {
            // Done before the target is opened for writing, and from the folder the names will
            // then be read from, so that a reference that no longer leads to its file stops the
            // save.
            d.Verify(text, d.BinaryFile || d.ExplicitBase ? d.Model.BaseDir : toDir);
        } catch (const Exception& e) {
            throw EDesignError("not saved: " + e.Message());
        }
        std::vector<std::uint8_t> bytes;
        if (d.BinaryFile)
            bytes = WriteFormStream(CompileFormText(text, to, d.Model.BaseDir));
        else
            bytes.assign(text.begin(), text.end());
        // Up to the commit the document still has its old path, text and baseline, so an error
        // while writing leaves them as they were.
        TSafeFileWriter writer(to);
        writer.Write(bytes.data(), bytes.size());
        writer.Flush();
        writer.Commit();
        // What was saved is the new source: the model starts again from it.
        if (!d.BinaryFile && !d.ExplicitBase)
            d.Model.BaseDir = toDir;
        d.Text = std::make_shared<const std::string>(std::move(text));
        TFormTextObjectSpan spans;
        const TFormObject tree = CompileFormText(*d.Text, to, d.Model.BaseDir, &spans);
        // The offsets in the old model count into the old source, so the text just saved is
        // compiled again for fresh spans. Steps in the undo history keep the source they were made
        // with.
        d.Model.Source = d.Text;
        d.Model.Root = ModelOf(tree, spans, *d.Text, true);
        d.Opened.reset();
        d.Baseline = d.Text;
        d.Path = to;
        d.Stamp = StampOf(to);
        d.Changed();
        return "saved " + to + " (" + std::to_string(bytes.size()) + " bytes)" + note;
    }

    if (verb == "set" || verb == "bind") {
        String component, path, value;
        assignment(verb == "set" ? "set C.P = VALUE" : "bind C.Event = Method", component, path, value);
        TComponent* c = d.Need(component);
        // Checks the path before Change begins, so that a misspelt property is reported without
        // the form being rebuilt.
        TPropAt at = FindPath(c, path);
        if (verb == "bind" && at.Info->Kind != TPropKind::Event)
            throw EDesignError(path + " is not an event");
        if (verb == "bind" && !IsIdent(value))
            throw EDesignError("a method name is an identifier, not '" + value + "'");
        // Objects are paired by name when a change is merged, so a new name has to be announced to
        // Change; rename does that, a plain set would not.
        if (path == "Name")
            throw EDesignError("a component is renamed with: rename " + component + " NEW");
        const TFormValue want = CompileValue(path, value, fs::current_path());
        // A picture's data keeps the command's spelling: a {file} block as a reference to its
        // file, inline bytes as bytes, whatever the text said before. A binary description
        // holds no references.
        std::function<void(TModel&, const TFormObject&)> respell;
        if (verb == "set" && want.Type == TValueType::vaBinary) {
            std::optional<String> file = d.BinaryFile ? std::nullopt : FileBlockName(value);
            // File names in a command count from the current folder, while the reference written
            // into the description counts from the description's folder.
            const String spelling = file ? FileReference(*file, d.Model.BaseDir) : String();
            const String name = c->Name();
            respell = [=](TModel& m, const TFormObject& stored) {
                const TFormObject* node = FindNode(stored, name);
                TDocObject* o = node ? FindModel(m.Root, name, true) : nullptr;
                if (!o)
                    return;
                const TFormProperty* kept = nullptr;
                // The command's path may differ from the stored name in upper and lower case, so
                // the name is compared without regard to it and the stored one is used from here
                // on.
                for (auto& sp : node->Properties)
                    if (sp.Name.size() == path.size() &&
                        std::equal(sp.Name.begin(), sp.Name.end(), path.begin(), [](char a, char b) {
                            return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
                        }))
                        kept = &sp;
                if (!kept)
                    return;
                for (TDocProp& p : o->Props) {
                    if (p.Name != kept->Name || p.Removed)
                        continue;
                    // Three cases: a {file} command writes its reference; inline bytes replace a
                    // reference that stood there, set earlier or in the source; otherwise the text
                    // stays. The second is needed even when the data is the same as before, for
                    // Merge then sees no change and would leave the reference in place.
                    if (!spelling.empty()) {
                        p.Spelling = spelling;
                    } else if (!p.Spelling.empty() || (p.FromSource && !p.Value && FileBlockName(m.Source->substr(
                                                           p.ValueBegin, p.ValueEnd - p.ValueBegin)))) {
                        p.Spelling.clear();
                        p.Value = std::make_shared<const TFormValue>(kept->Value);
                    }
                }
            };
        }
        return d.Change(line, [&] {
            apply(c, path, want);
            // Painted before the value is read back, since a control may only then put its own
            // size in place of the one that was set.
            d.Settle();
            const TFormValue kept = currentValue(c, path);
            if (!ValueKept(want, kept))
                throw EDesignError(component + "." + path + " = " + value + " is not kept: " + component +
                                   " keeps " + path + " = " + FormValueText(kept));
            // A form laid out in another font would be scaled at load by the old measure.
            if (c == d.Root.get() && path.starts_with("Font.") && d.Root->TextHeight() != d.Root->MeasuredTextHeight())
                d.Root->SetTextHeight(d.Root->MeasuredTextHeight());
            return String("ok");
        }, {}, respell);
    }
    if (verb == "reset" || verb == "unbind") {
        String component, path;
        target(rest, component, path);
        TComponent* c = d.Need(component);
        TPropAt at = FindPath(c, path);
        if (path == "Name")
            throw EDesignError("a component's name has no default");
        if (verb == "unbind" && at.Info->Kind != TPropKind::Event)
            throw EDesignError(path + " is not an event");
        return d.Change(line, [&] {
            // The default is whatever a newly made component of the class holds, so no table of
            // defaults is needed. The instance is destroyed at the end of this step.
            auto fresh = FreshInstance(c == d.Root.get() ? d.StandIn.get() : c->ClassType());
            if (!fresh)
                throw EDesignError("a " + c->ClassName() + " cannot be made to compare with");
            // The same path on the fresh instance; a nested object member by member.
            TPropAt freshAt = FindPath(fresh.get(), path);
            // Copies one value, or for an object goes through its members: resetting Label1.Font
            // sets Font.Name, Font.Size and so on in turn, each under its full path. Members that
            // the fresh object lacks, or that have no stored value, are passed over.
            std::function<void(TPersistent*, const TPropInfo*, TPersistent*, const TPropInfo*, const String&)> one =
                [&](TPersistent* h, const TPropInfo* info, TPersistent* fh, const TPropInfo* finfo, const String& p) {
                    if (info->Kind == TPropKind::Object) {
                        auto* inner = std::get<TPersistent*>(info->Get(h));
                        auto* freshInner = std::get<TPersistent*>(finfo->Get(fh));
                        if (!inner || !freshInner)
                            return;
                        for (const TPropInfo* member : inner->ClassType()->AllProperties())
                            if (const TPropInfo* fm = freshInner->ClassType()->FindProperty(member->Name))
                                one(inner, member, freshInner, fm, p + "." + member->Name);
                        return;
                    }
                    TFormValue v;
                    if (!PropertyFormValue(*finfo, p, finfo->Get(fh), v))
                        return;
                    apply(c, p, v);
                };
            one(at.Holder, at.Info, freshAt.Holder, freshAt.Info, path);
            if (c == d.Root.get() && path.starts_with("Font") && d.Root->TextHeight() != d.Root->MeasuredTextHeight())
                d.Root->SetTextHeight(d.Root->MeasuredTextHeight());
            return String("ok");
        });
    }
    if (verb == "drop") {
        const auto words = Words(rest);
        if (words.size() < 3 || words[1] != "at")
            throw usage("drop CLASS at X,Y [size W,H] [name N]");
        TClass cls = GetClass(words[0]);
        if (!cls || !cls->Create)
            throw EDesignError("Class " + words[0] + " not found (neither the library's nor registered by a palette)");
        // A width or height of -1 stands for "not given"; the control then keeps the size its
        // class gives it.
        int x = 0, y = 0, w = -1, h = -1;
        String name;
        if (!ParsePair(words[2], x, y))
            throw usage("drop CLASS at X,Y [size W,H] [name N]");
        // The options come in pairs of a word and its value. A word left over without a value ends
        // in the usage message, as do a negative size and a second name.
        for (std::size_t i = 3; i + 1 < words.size() + 1; i += 2) {
            if (i + 1 >= words.size())
                throw usage("drop CLASS at X,Y [size W,H] [name N]");
            if (words[i] == "size" && ParsePair(words[i + 1], w, h) && w >= 0 && h >= 0)
                continue;
            if (words[i] == "name" && IsIdent(words[i + 1]) && name.empty()) {
                name = words[i + 1];
                continue;
            }
            throw usage("drop CLASS at X,Y [size W,H] [name N]");
        }
        if (!name.empty() && d.Find(name))
            throw EDesignError("A component named " + name + " already exists");
        return d.Change(line, [&] {
            TComponent* c = cls->Create(d.Root.get());
            try {
                // Made as the reader makes a component, so that it reads back as it is now.
                c->SetDesigning(true);
                // The order follows that of loading: the component is marked as loading before it
                // gets its name, parent and bounds, and Loaded comes last, once everything is set.
                c->SetLoading(true);
                // The name is built from the class without its leading T, so the first TButton
                // becomes Button1.
                c->SetName(name.empty() ? d.FreshName(cls->Name.size() > 1 && cls->Name[0] == 'T' ? cls->Name.substr(1)
                                                                                                    : cls->Name)
                                        : name);
                c->SetParentComponent(d.Root.get());
                // A control that comes with no width or height of its own gets 60 by 30, so that
                // there is something to see and to take hold of.
                if (auto* control = dynamic_cast<TControl*>(c))
                    control->SetBounds(x, y, w >= 0 ? w : control->Width() ? control->Width() : 60,
                                       h >= 0 ? h : control->Height() ? control->Height() : 30);
                // A designer names what it places by its caption too.
                if (const TPropInfo* caption = c->ClassType()->FindProperty("Caption");
                    caption && caption->Kind == TPropKind::String && caption->Get(c) == TPropValue(String())) {
                    TFormValue v;
                    v.Type = TValueType::vaString;
                    v.Text = c->Name();
                    apply(c, "Caption", v);
                }
                c->Loaded();
            } catch (...) {
                // The half-made component is deleted here, and Change then rebuilds the form from
                // the old model.
                delete c;
                throw;
            }
            d.Select({c});
            return "dropped " + c->Name();
        });
    }
    // An AutoSize control, its constraints or its alignment may keep another rectangle than the
    // one asked for: such an edit is refused, naming what it kept, as a `set` of the value is.
    auto keptOrRefused = [&d](TControl* c, int x, int y, int w, int h) {
        // Settles first, because a control may take back its own size only when painted. The
        // exception goes to Change, which undoes the whole command, including the controls that
        // were already moved.
        d.Settle();
        const std::pair<const char*, int> asked[] = {{"Left", x}, {"Top", y}, {"Width", w}, {"Height", h}};
        const int kept[] = {c->Left(), c->Top(), c->Width(), c->Height()};
        for (std::size_t i = 0; i < 4; ++i)
            if (kept[i] != asked[i].second)
                throw EDesignError(c->Name() + "." + asked[i].first + " = " + std::to_string(asked[i].second) +
                                   " is not kept: " + c->Name() + " keeps " + asked[i].first + " = " +
                                   std::to_string(kept[i]));
    };
    if (verb == "move" || verb == "resize") {
        // "move A,B by 5,5" is split at the last " by ", and "move by 5,5" begins with the word,
        // has no names and acts on the selection. The two cases skip 4 and 3 characters to reach
        // the numbers.
        const auto by = rest.rfind(" by ") != String::npos ? rest.rfind(" by ") : (rest.starts_with("by ") ? 0 : String::npos);
        const auto to = rest.rfind(" to ") != String::npos ? rest.rfind(" to ") : (rest.starts_with("to ") ? 0 : String::npos);
        // If both words occur, the later one decides, as the numbers follow it.
        const bool relative = by != String::npos && (to == String::npos || by > to);
        const std::size_t at = relative ? by : to;
        int a = 0, b = 0;
        if (at == String::npos || !ParsePair(Trim(rest.substr(at + (at == 0 ? 3 : 4))), a, b))
            throw usage(verb == "move" ? "move [NAMES] by DX,DY | to X,Y" : "resize [NAMES] by DW,DH | to W,H");
        const String names = at == 0 ? String() : rest.substr(0, at);
        auto controls = d.Controls(names);
        // A step near the int's limits must be refused as out of range, not wrap around.
        auto plus = [](int v, int by) {
            const long long sum = (long long)v + by;
            if (sum < std::numeric_limits<int>::min() || sum > std::numeric_limits<int>::max())
                throw EDesignError(std::to_string(v) + " + " + std::to_string(by) + " is out of range");
            return int(sum);
        };
        return d.Change(line, [&] {
            for (TControl* c : controls) {
                if (verb == "move") {
                    const int x = relative ? plus(c->Left(), a) : a, y = relative ? plus(c->Top(), b) : b;
                    c->SetBounds(x, y, c->Width(), c->Height());
                    keptOrRefused(c, x, y, c->Width(), c->Height());
                } else {
                    const int w = relative ? plus(c->Width(), a) : a, h = relative ? plus(c->Height(), b) : b;
                    if (w < 0 || h < 0)
                        throw EDesignError("a size is not negative");
                    c->SetBounds(c->Left(), c->Top(), w, h);
                    keptOrRefused(c, c->Left(), c->Top(), w, h);
                }
            }
            return String("ok");
        });
    }
    // The whole rectangle in one step: a handle on the left or top edge changes the place and the
    // size together, and one undo must give both back.
    if (verb == "place") {
        const auto at = rest.starts_with("at ") ? 0 : rest.rfind(" at ");
        const auto size = at == String::npos ? String::npos : rest.find(" size ", at);
        int x = 0, y = 0, w = 0, h = 0;
        // Without " at " this sum has no meaning, but size is then npos as well and the test below
        // ends before from is used.
        const std::size_t from = at + (at == 0 ? 3 : 4);
        // " size " is six characters long. In "at 10,20 size 30,40" the first pair lies between
        // the two words and the second after the last.
        if (size == String::npos || !ParsePair(Trim(rest.substr(from, size - from)), x, y) ||
            !ParsePair(Trim(rest.substr(size + 6)), w, h))
            throw usage("place [NAMES] at X,Y size W,H");
        if (w < 0 || h < 0)
            throw EDesignError("a size is not negative");
        auto controls = d.Controls(at == 0 ? String() : rest.substr(0, at));
        return d.Change(line, [&] {
            for (TControl* c : controls) {
                c->SetBounds(x, y, w, h); // refuses a place or a size out of range
                keptOrRefused(c, x, y, w, h);
            }
            return String("ok");
        });
    }
    if (verb == "align") {
        static const std::set<String> kinds{"left", "right", "top", "bottom", "hcenter", "vcenter", "samewidth", "sameheight"};
        if (!kinds.contains(rest))
            throw usage("align left|right|top|bottom|hcenter|vcenter|samewidth|sameheight");
        auto controls = d.Controls("");
        return d.Change(line, [&] {
            // The first control of the selection is the measure for the rest. Aligning it with
            // itself changes nothing, so it needs no exception in the loop.
            const TControl* r = controls.front();
            const int L = r->Left(), T = r->Top(), W = r->Width(), H = r->Height();
            for (TControl* c : controls) {
                // With the first control at Left 10 and Width 100 and this one 40 wide, right
                // gives 10 + 100 - 40 = 70 and hcenter gives 10 + 60 / 2 = 40.
                int x = c->Left(), y = c->Top(), w = c->Width(), h = c->Height();
                if (rest == "left") x = L;
                else if (rest == "right") x = L + W - w;
                else if (rest == "top") y = T;
                else if (rest == "bottom") y = T + H - h;
                else if (rest == "hcenter") x = L + (W - w) / 2;
                else if (rest == "vcenter") y = T + (H - h) / 2;
                else if (rest == "samewidth") w = W;
                else h = H;
                c->SetBounds(x, y, w, h);
            }
            return String("ok");
        });
    }
    if (verb == "order") {
        const auto words = Words(rest);
        int index = 0;
        const bool ok = (words.size() == 1 && (words[0] == "front" || words[0] == "back")) ||
                        (words.size() == 2 && words[0] == "index" && ParseInt(words[1], index) && index >= 0);
        if (!ok)
            throw usage("order front|back|index N");
        auto targets = d.Targets("");
        for (TComponent* c : targets)
            if (c == d.Root.get())
                throw EDesignError("the form itself has no place among its components");
        return d.Change(line, [&] {
            int next = words[0] == "back" ? 0 : words[0] == "front" ? d.Root->ComponentCount() - 1 : index;
            // Moves the component in the form's list and then its control among the children of
            // its parent. The two lists are not the same, so the second place has to be worked
            // out.
            auto place = [&](TComponent* c, int at) {
                c->SetComponentIndex(at);
                if (auto* control = dynamic_cast<TControl*>(c); control && control->Parent()) {
                    // The stacking follows the stored order among the same parent's children.
                    TWinControl* parent = control->Parent();
                    // Counts the siblings that come earlier in the form's list: with siblings at
                    // 0, 2 and 5 and this control at 3, two lie before it and it gets child index
                    // 2.
                    int z = 0;
                    for (int i = 0; i < parent->ControlCount(); ++i)
                        if (parent->Controls(i) != control && parent->Controls(i)->ComponentIndex() < c->ComponentIndex())
                            ++z;
                    parent->SetControlIndex(control, z);
                }
            };
            // The targets keep their order among themselves. For front they go to the end one
            // after another; for back they are taken in reverse, since each is put before the one
            // placed last; for an index they take consecutive places.
            if (words[0] == "front")
                for (TComponent* c : targets)
                    place(c, d.Root->ComponentCount() - 1);
            else if (words[0] == "back")
                for (auto it = targets.rbegin(); it != targets.rend(); ++it)
                    place(*it, 0);
            else
                for (TComponent* c : targets)
                    place(c, next++);
            return String("ok");
        });
    }
    if (verb == "rename") {
        const auto words = Words(rest);
        const bool withHandlers = words.size() == 3 && words[2] == "with-handlers";
        if (words.size() != 2 && !withHandlers)
            throw usage("rename C NEW [with-handlers]");
        TComponent* c = d.Need(words[0]);
        const String from = words[0], to = words[1];
        if (!IsIdent(to))
            throw EDesignError("a component name is an identifier, not '" + to + "'");
        if (from == to)
            throw EDesignError(from + " is already called " + to);
        if (d.Find(to))
            throw EDesignError("A component named " + to + " already exists");
        // Handlers named after the component, and the bindings of each on the whole form.
        std::map<String, String> methods;
        std::vector<String> notes;
        // Collects the handlers whose names begin with the component's name: when Button1 becomes
        // OkButton, Button1Click maps to OkButtonClick. Whether they are renamed depends on
        // with-handlers; without it the map serves just for the notes.
        for (const TPropInfo* info : c->ClassType()->AllProperties())
            if (info->Kind == TPropKind::Event)
                if (const TPropValue v = info->Get(c); std::holds_alternative<String>(v) && std::get<String>(v).starts_with(from))
                    methods[std::get<String>(v)] = to + std::get<String>(v).substr(from.size());
        // If the program has a class of this name linked in, its published fields are looked
        // through, those of its ancestors too, because the form's code may refer to the component
        // by its old name.
        if (d.RealClass)
            for (TClass k = d.RealClass; k; k = k->Parent)
                for (auto& field : k->Fields)
                    if (field.Name == from)
                        notes.push_back("the form's published field " + from + " names it: rename the field in the form's code too");
        for (auto& [m, renamed] : methods)
            notes.push_back(withHandlers ? "its handler " + m + " is now " + renamed + ": rename the method in the form's code too"
                                         : "its handler " + m + " keeps its name (with-handlers renames it to " + renamed + ")");
        // The old and new names are passed along at the end, so that Change can carry the rename
        // into the model before merging.
        return d.Change(
            line,
            [&] {
                c->SetName(to);
                if (withHandlers && !methods.empty()) {
                    // Other components and the form itself may be bound to the same handler, so
                    // bindings are looked for on all of them and not just on the one renamed.
                    std::vector<TComponent*> all{d.Root.get()};
                    for (int i = 0; i < d.Root->ComponentCount(); ++i)
                        all.push_back(d.Root->Components(i));
                    for (TComponent* k : all)
                        for (const TPropInfo* info : k->ClassType()->AllProperties())
                            if (info->Kind == TPropKind::Event)
                                if (const TPropValue v = info->Get(k); std::holds_alternative<String>(v))
                                    if (auto it = methods.find(std::get<String>(v)); it != methods.end()) {
                                        TFormValue v;
                                        // A binding is a method's name, which descriptions write
                                        // as a bare identifier and not as a quoted string.
                                        v.Type = TValueType::vaIdent;
                                        v.Text = it->second;
                                        apply(k, info->Name, v);
                                    }
                }
                String out = "renamed " + from + " to " + to;
                for (auto& n : notes)
                    out += "; " + n;
                return out;
            },
            {{from, to}});
    }
    if (verb == "delete" || verb == "cut") {
        auto targets = d.Targets(rest);
        for (TComponent* c : targets)
            if (c == d.Root.get())
                throw EDesignError("the form itself cannot be deleted");
        // The copy is made before anything is deleted, while the components can still be written
        // out.
        if (verb == "cut")
            Execute("copy " + rest);
        return d.Change(line, [&] {
            // Controls placed on a deleted one go with it.
            std::vector<String> names;
            for (TComponent* c : targets)
                names.push_back(c->Name());
            std::set<TComponent*> doomed(targets.begin(), targets.end());
            // Repeats until a round adds nothing, since a child can stand before its parent in the
            // list. With a button on Panel2 and Panel2 on the doomed Panel1, the panel may be
            // found in one round and the button in the next.
            for (bool grew = true; grew;) {
                grew = false;
                for (int i = 0; i < d.Root->ComponentCount(); ++i) {
                    auto* k = dynamic_cast<TControl*>(d.Root->Components(i));
                    if (k && k->Parent() && doomed.contains(k->Parent()) && !doomed.contains(k)) {
                        doomed.insert(k);
                        grew = true;
                    }
                }
            }
            // Goes from the end downwards, so that a component leaving the list does not shift
            // those still to be looked at.
            for (int i = d.Root->ComponentCount() - 1; i >= 0; --i)
                if (doomed.contains(d.Root->Components(i)))
                    delete d.Root->Components(i);
            // The selection may hold pointers to what was just deleted, so it is emptied before
            // anything uses it again.
            d.Select({});
            String out = verb == "cut" ? "cut" : "deleted";
            for (std::size_t i = 0; i < names.size(); ++i)
                out += (i ? ", " : " ") + names[i];
            return out;
        });
    }
    if (verb == "paste") {
        int x = 0, y = 0;
        bool at = false;
        if (!rest.empty()) {
            const auto words = Words(rest);
            if (words.size() != 2 || words[0] != "at" || !ParsePair(words[1], x, y))
                throw usage("paste [at X,Y]");
            at = true;
        }
        if (Trim(d.Clipboard).empty())
            throw EDesignError("the clipboard holds nothing to paste");
        TFormObject holder;
        try {
            // The clipboard may hold several components in a row, so they are wrapped in one
            // object and come out as its children. Loose properties would land on the wrapper and
            // are refused below.
            holder = CompileFormText("object Clipboard: TForm\n" + d.Clipboard + "\nend\n", "clipboard", fs::current_path());
        } catch (const EFormSyntaxError& e) {
            throw EDesignError("the clipboard holds no components: " + e.Detail);
        }
        if (holder.Children.empty() || !holder.Properties.empty())
            throw EDesignError("the clipboard holds no components");
        // Names made unique against the form and each other; the first one placed at the point.
        std::set<String> taken;
        // Gives a new name to each node whose own is empty or in use on the form or earlier in
        // this paste, children included. With Button1 and Button2 on the form, a pasted Button1
        // becomes Button3; a nameless TLabel becomes Label1 if that is free.
        std::function<void(TFormObject&)> rename = [&](TFormObject& node) {
            if (d.Find(node.Name) || taken.contains(node.Name) || node.Name.empty()) {
                String stem = node.Name.empty() ? node.ClassName.substr(1) : node.Name;
                while (!stem.empty() && std::isdigit((unsigned char)stem.back()))
                    stem.pop_back();
                for (int n = 1;; ++n)
                    if (!d.Find(stem + std::to_string(n)) && !taken.contains(stem + std::to_string(n))) {
                        node.Name = stem + std::to_string(n);
                        break;
                    }
            }
            taken.insert(node.Name);
            for (auto& c : node.Children)
                rename(c);
        };
        for (auto& c : holder.Children)
            rename(c);
        if (at) {
            auto pos = [](const TFormObject& n, const char* p) {
                const TFormProperty* f = FindProp(n, p);
                return f && IsIntType(f->Value.Type) ? f->Value.Int : 0;
            };
            // The first component goes to the point and the others keep their distance from it.
            // With the first at 10,10 and another at 30,15, pasting at 100,50 shifts both by 90,40
            // and puts the other at 120,55. A missing Left or Top counts as 0.
            const std::int64_t dx = x - pos(holder.Children[0], "Left"), dy = y - pos(holder.Children[0], "Top");
            for (auto& c : holder.Children)
                for (auto& p : c.Properties)
                    if ((p.Name == "Left" || p.Name == "Top") && IsIntType(p.Value.Type)) {
                        p.Value.Int += p.Name == "Left" ? dx : dy;
                        // The value may have been stored in one or two bytes, and the shifted one
                        // may not fit there, so the type is widened along with it.
                        p.Value.Type = TValueType::vaInt32;
                    }
        }
        return d.Change(line, [&] {
            auto made = TReader(d.Root.get()).ReadComponents(d.Root.get(), holder.Children);
            for (TComponent* c : made)
                c->SetDesigning(true);
            // What was pasted becomes the selection, so a following command without names acts on
            // it.
            d.Select(made);
            String out = "pasted";
            for (std::size_t i = 0; i < made.size(); ++i)
                out += (i ? ", " : " ") + made[i]->Name();
            return out;
        });
    }
    throw EDesignError("unknown command '" + verb + "'");
}

std::vector<TPalettePage> CollectPalette(const std::vector<void (*)()>& registerProcs)
{
    // The lambda below captures nothing and reaches the pages through this static. It is set for
    // the length of one call, so calls must not be nested or run side by side.
    static std::vector<TPalettePage>* collecting = nullptr;
    std::vector<TPalettePage> pages;
    collecting = &pages;
    {
        // The hook lives as long as this block, which is just while the register procedures run.
        // Units that name the same page share it: the page is made at its first mention, and later
        // classes are appended.
        TRegistrationHook hook([](const String& page, const TComponentClasses& classes) {
            auto it = std::find_if(collecting->begin(), collecting->end(), [&](auto& p) { return p.Name == page; });
            if (it == collecting->end())
                it = collecting->insert(collecting->end(), {page, {}});
            for (TClass cls : classes) {
                it->Classes.push_back(cls);
                // Registered as well as listed, since the drop command looks a class up by its
                // name.
                RegisterClass(cls);
            }
        });
        try {
            for (auto proc : registerProcs)
                proc();
        } catch (...) {
            // The pages are about to go out of scope, so the static must not go on pointing at
            // them.
            collecting = nullptr;
            throw;
        }
    }
    collecting = nullptr;
    // The library's own classes that a form can hold and no unit put on a page of its own.
    TPalettePage standard{"Standard", {}};
    for (TClass cls : LibraryClasses()) {
        const bool placed = std::any_of(pages.begin(), pages.end(), [&](const TPalettePage& p) {
            return std::find(p.Classes.begin(), p.Classes.end(), cls) != p.Classes.end();
        });
        // A class that cannot be created could not be dropped on a form, so it is not offered.
        if (!placed && cls->Create)
            standard.Classes.push_back(cls);
    }
    pages.push_back(std::move(standard));
    return pages;
}

} // namespace qlx
