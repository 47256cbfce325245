/*
 * Compiles a form description into an object tree plus a parallel tree of source spans, then walks
 * both together, depth first, comparing names and values with class information. A value or name
 * that does not fit becomes a message placed by its span, and the walk goes on, so one run can
 * report several. Class information comes from the library and from TProgramClasses, which Read
 * must fill before CheckFormText uses it. Syntax errors, in the description or in the class list,
 * are thrown instead and end the work at once.
 */
#include "formcheck.h"
#include "QLXImageButton.h" // so the control is among the library's classes
#include "formtext.h"
#include "forms.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace qlx {

namespace {

// ---- the check ---------------------------------------------------------------------------------

class TChecker {
public:
    TChecker(std::string_view source, const std::string& fileName, const TProgramClasses& program, TFormCheck& out)
        : FSource(source), FFileName(fileName), FProgram(program), FOut(out)
    {
        // Joined once here, as "A, B, C", for the unknown-class message in ClassOf.
        for (TClass cls : LibraryClasses())
            FLibraryNames += (FLibraryNames.empty() ? "" : ", ") + cls->Name;
    }

    // Runs once per checker. Names are collected before any property is looked at, because a
    // component property may name an object that stands further down in the description.
    void Check(const TFormObject& root, const TFormTextObjectSpan& place)
    {
        CollectNames(root);
        FRoot = FProgram.Find(root.ClassName);
        if (FRoot && !FRoot->InheritsFrom(TForm::StaticClass())) {
            // Parent can be read here because Read refuses a listed class without a known base.
            Error(ClassAt(root, place), root.ClassName + " is listed as a " + FRoot->Parent->Name +
                                   ", but the root of a description is a form (a TForm)");
            // With FRoot cleared, the line that calls CheckProperties falls back to TForm, and the
            // rest of the walk goes on as for a form whose class is unknown.
            FRoot = nullptr;
        }
        if (!FRoot)
            FOut.Notes.push_back(FFileName + ": note: " + root.ClassName +
                                 " is the program's own class and not in its class list (--classes FILE): its "
                                 "properties are checked as a TForm's, its fields and handlers not at all");
        CheckProperties(root, place, FRoot ? FRoot : TForm::StaticClass());
        // The two trees run in parallel: child i of the object has its source span in child i of
        // the place. Testing both sizes keeps the index within the shorter one.
        for (std::size_t i = 0; i < root.Children.size() && i < place.Children.size(); ++i)
            CheckObject(root.Children[i], place.Children[i]);
    }

private:
    // A view, not a copy, and the span offsets index into it, so the caller's text must outlive
    // the checker. The same holds for the two references below.
    std::string_view FSource;
    std::string FFileName;
    const TProgramClasses& FProgram;
    TFormCheck& FOut;
    // Null means that nothing is known of the form's own class: ClassOf then skips the fields,
    // CheckObject skips the field test and ValueFault accepts whatever handler name it meets.
    TClass FRoot = nullptr;
    std::string FLibraryNames;
    // Holds the root's name too, so a component property may refer to the form itself.
    std::set<std::string> FComponentNames;

    void CollectNames(const TFormObject& o)
    {
        FComponentNames.insert(o.Name);
        for (auto& c : o.Children)
            CollectNames(c);
    }

    // Where an object's class name stands: after its name and the colon, or after the keyword.
    std::size_t ClassAt(const TFormObject& o, const TFormTextObjectSpan& place) const
    {
        // The search starts after the name because the name may contain the class name. In "object
        // TEdit1: TEdit" the name spans 7 to 13 and the class stands at 15; a search from 0 would
        // stop at 7.
        std::size_t from = place.NameEnd;
        // An empty span means the object has no name. The cast matters because isspace is
        // undefined for negative char values, which bytes outside ASCII can be.
        if (place.NameBegin == place.NameEnd)
            while (from < FSource.size() && !std::isspace(static_cast<unsigned char>(FSource[from])))
                ++from; // past "object", "inherited" or "inline"
        const std::size_t at = FSource.find(o.ClassName, from);
        // A match past the header would belong to a property or a child, and npos is larger than
        // any offset; both fall back to the keyword.
        return at < place.HeaderEnd ? at : place.Keyword;
    }

    void Error(std::size_t offset, const std::string& detail)
    {
        const TSourcePlace at = SourcePlaceOf(FSource, offset);
        FOut.Errors.push_back(FFileName + ":" + std::to_string(at.Line) + ":" + std::to_string(at.Column) + ": " + detail);
    }

    // Returns null only after reporting the error, so a caller just skips what needs the class. A
    // listed class is found before a library class of the same name.
    TClass ClassOf(const TFormObject& o, const TFormTextObjectSpan& place)
    {
        // As the reader finds it: a field's class of that name, then the registered ones.
        for (TClass c = FRoot; c; c = c->Parent)
            for (auto& field : c->Fields)
                if (field.FieldClass && field.FieldClass->Name == o.ClassName)
                    return field.FieldClass;
        if (TClass c = FProgram.Find(o.ClassName))
            return c;
        // Only the classes in the list itself count here, not their bases, unlike in
        // LibraryClassNamed.
        for (TClass c : LibraryClasses())
            if (c->Name == o.ClassName)
                return c;
        Error(ClassAt(o, place), "unknown class " + o.ClassName + ": not one of the library's (" + FLibraryNames +
                               ") nor in the program's class list (--classes FILE); a class of the program's own "
                               "is known only when that list names it");
        return nullptr;
    }

    void CheckObject(const TFormObject& o, const TFormTextObjectSpan& place)
    {
        // An unknown class costs only this object's own checks; its children are still visited
        // below.
        if (TClass cls = ClassOf(o, place)) {
            // The field's class may be a base of the object's class, but not the other way round,
            // since the field must be able to hold the object.
            if (FRoot)
                if (const TFieldInfo* field = FRoot->FindField(o.Name); field && field->FieldClass &&
                                                                       !cls->InheritsFrom(field->FieldClass))
                    Error(ClassAt(o, place), o.Name + " is a " + o.ClassName + ", but the field of that name in " +
                                           FRoot->Name + " holds a " + field->FieldClass->Name);
            CheckProperties(o, place, cls);
        }
        for (std::size_t i = 0; i < o.Children.size() && i < place.Children.size(); ++i)
            CheckObject(o.Children[i], place.Children[i]);
    }

    void CheckProperties(const TFormObject& o, const TFormTextObjectSpan& place, TClass cls)
    {
        for (std::size_t i = 0; i < o.Properties.size() && i < place.Properties.size(); ++i)
            CheckProperty(o, o.Properties[i], place.Properties[i], cls);
    }

    void CheckProperty(const TFormObject& o, const TFormProperty& p, const TFormTextPropertySpan& place, TClass cls)
    {
        const std::string where = o.Name + "." + p.Name;
        TClass owner = cls;
        const TPropInfo* info = nullptr;
        std::size_t begin = 0;
        // Follows a dotted name one part at a time. For "Font.Name" the first pass looks up "Font"
        // in cls, moves owner to its object class and sets begin to 5; the second finds "Name"
        // there, sees no further dot and leaves info on it.
        for (;;) {
            std::size_t dot = p.Name.find('.', begin);
            std::string part = p.Name.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
            info = owner ? owner->FindProperty(part) : nullptr;
            // owner is null when an object property carries no class, hence the neutral wording.
            // Faults in the name point at the name, faults in the value at the value.
            if (!info)
                return Error(place.Name, where + ": " + (owner ? owner->Name : std::string("the object")) +
                                             " has no published property " + part);
            if (dot == std::string::npos)
                break;
            if (info->Kind != TPropKind::Object)
                return Error(place.Name, where + ": " + part + " is not an object, so it has no " +
                                             p.Name.substr(dot + 1));
            owner = info->ObjectClass;
            begin = dot + 1;
        }
        if (std::string why = ValueFault(*info, p.Value); !why.empty())
            Error(place.ValueBegin, where + ": " + why);
    }

    static bool IsText(TValueType t)
    {
        return t == TValueType::vaString || t == TValueType::vaLString || t == TValueType::vaWString ||
               t == TValueType::vaUTF8String;
    }
    static bool IsInteger(TValueType t)
    {
        return t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32 || t == TValueType::vaInt64;
    }
    // The value as a message quotes it. Sets, lists, binary blocks, Booleans and nil have no short
    // form here and become "this value".
    static std::string Shown(const TFormValue& v)
    {
        if (v.Type == TValueType::vaIdent)
            return v.Text;
        if (IsText(v.Type))
            return "'" + v.Text + "'";
        if (IsInteger(v.Type))
            return std::to_string(v.Int);
        return "this value";
    }
    static std::string OneOf(const std::vector<String>& values)
    {
        std::string out;
        for (auto& v : values)
            out += (out.empty() ? "" : ", ") + v;
        return out;
    }

    // Empty when the value fits the property; what is wrong otherwise.
    std::string ValueFault(const TPropInfo& info, const TFormValue& v)
    {
        const TValueType t = v.Type;
        switch (info.Kind) {
        case TPropKind::Integer:
            // Identifiers name values (colours); which ones, only the property's own table knows.
            return IsInteger(t) || t == TValueType::vaIdent ? "" : Shown(v) + " is not an integer";
        case TPropKind::Boolean:
            return t == TValueType::vaTrue || t == TValueType::vaFalse ? ""
                                                                       : Shown(v) + " is not a Boolean (True or False)";
        case TPropKind::String:
            return IsText(t) ? "" : Shown(v) + " is not a text (a quoted string)";
        case TPropKind::Enum:
            // An empty Members means the identifiers are not known, so every identifier passes. A
            // list line such as "property Mode Enum" without identifiers gives that case.
            if (t == TValueType::vaIdent && !info.Members.empty() &&
                std::find(info.Members.begin(), info.Members.end(), v.Text) == info.Members.end())
                return v.Text + " is not one of " + OneOf(info.Members);
            // Some (cursors) take a number too; which, only the property's own reader knows.
            return t == TValueType::vaIdent || IsInteger(t) ? "" : Shown(v) + " is not an identifier";
        case TPropKind::Set:
            if (t != TValueType::vaSet)
                return Shown(v) + " is not a set ([...])";
            // Stops at the first unknown item, so a property yields at most one message. An empty
            // set fits.
            for (auto& item : v.Items)
                if (!info.Members.empty() && std::find(info.Members.begin(), info.Members.end(), item) == info.Members.end())
                    return item + " is not one of " + OneOf(info.Members);
            return "";
        case TPropKind::Event:
            if (t == TValueType::vaNil)
                return "";
            if (t != TValueType::vaIdent)
                return Shown(v) + " is not the name of a method";
            // Handlers can be matched by name only when the form's class is known.
            if (FRoot && !FRoot->FindMethod(v.Text))
                return FRoot->Name + " has no published method " + v.Text;
            return "";
        case TPropKind::Object:
            // Reached when the dotted name ends on the object itself, as "Font = ..." would,
            // instead of going on to one of its properties.
            return "an object takes no value of its own: set its properties (" + info.Name + ".Name = ...)";
        case TPropKind::Binary:
            return t == TValueType::vaBinary ? "" : Shown(v) + " is not a binary block ({...})";
        case TPropKind::StringList:
            if (t != TValueType::vaList)
                return Shown(v) + " is not a list of texts ((...))";
            for (auto& item : v.List)
                if (!IsText(item.Type))
                    return Shown(item) + " in the list is not a text";
            return "";
        case TPropKind::Component:
            if (t == TValueType::vaNil)
                return "";
            if (t != TValueType::vaIdent)
                return Shown(v) + " is not the name of a component";
            // Looks in the names of the whole tree, so the order of objects in the description
            // does not matter.
            return FComponentNames.count(v.Text) ? "" : "no component of the description is named " + v.Text;
        }
        return "";
    }
};

// ---- the program's class list ------------------------------------------------------------------

TClass LibraryClassNamed(const String& name)
{
    // Creatable ones and their bases, and the form.
    std::vector<TClass> roots = LibraryClasses();
    // roots is a copy, so adding the form leaves the library's own list as it was. Without it,
    // "class TMainForm TForm" would depend on some library class descending from TForm.
    roots.push_back(TForm::StaticClass());
    for (TClass cls : roots)
        for (TClass c = cls; c; c = c->Parent)
            if (c->Name == name)
                return c;
    return nullptr;
}

// Returns one shared map, which Read needs: it compares an iterator from one call with end() from
// another. Names are case-sensitive, so "integer" is an unknown kind.
const std::map<std::string, TPropKind>& KindNames()
{
    static const std::map<std::string, TPropKind> names = {
        {"Integer", TPropKind::Integer}, {"Boolean", TPropKind::Boolean}, {"String", TPropKind::String},
        {"Enum", TPropKind::Enum}, {"Set", TPropKind::Set}, {"Object", TPropKind::Object},
        {"Event", TPropKind::Event}, {"Binary", TPropKind::Binary}, {"StringList", TPropKind::StringList},
        {"Component", TPropKind::Component}};
    return names;
}

} // namespace

TClass TProgramClasses::Find(const String& name) const
{
    // The address handed out stays valid while further classes are appended, as a deque does not
    // move its elements then.
    for (auto& c : FClasses)
        if (c.Name == name)
            return &c;
    return nullptr;
}

// May be called for several lists: later ones see the classes of earlier ones, but each must begin
// with its own class line. Classes taken before a failing line stay in the list.
void TProgramClasses::Read(std::string_view text, const std::string& fileName)
{
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    TClassInfo* current = nullptr;
    while (std::getline(lines, line)) {
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line. Splitting at white space
        // also drops the carriage return of a CRLF line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        // Only white space can precede the first word, so the first match is the word itself: "
        // field A B" gives column 3.
        const int column = int(line.find(w[0])) + 1;
        auto fail = [&](const std::string& detail) { throw EFormSyntaxError(fileName, number, column, detail); };
        // Listed classes come before the library's. fail always throws, so the final return only
        // satisfies the lambda's return type.
        auto known = [&](const std::string& name) -> TClass {
            if (TClass c = Find(name))
                return c;
            if (TClass c = LibraryClassNamed(name))
                return c;
            fail("unknown class " + name + ": neither the library's nor listed above");
            return nullptr;
        };
        if (w[0] == "class") {
            if (w.size() != 3)
                fail("expected 'class NAME BASE'");
            if (Find(w[1]))
                fail("class " + w[1] + " is listed twice");
            // The base is looked up before the new class is added, so a class cannot be its own
            // base and the parent chains cannot form a loop.
            FClasses.emplace_back(w[1], known(w[2]));
            current = &FClasses.back();
            continue;
        }
        if (!current)
            fail("expected 'class NAME BASE' before its members");
        if (w[0] == "field" && w.size() == 3) {
            current->Fields.push_back({w[1], known(w[2]), nullptr});
        } else if (w[0] == "method" && w.size() == 2) {
            // The name is all the check needs of a method; nothing here is ever called.
            current->Methods.push_back({w[1], nullptr, nullptr});
        } else if (w[0] == "property" && w.size() >= 3) {
            auto kind = KindNames().find(w[2]);
            if (kind == KindNames().end())
                fail("unknown kind " + w[2] + " (Integer, Boolean, String, Enum, Set, Object, Event, Binary, "
                     "StringList or Component)");
            TPropInfo p{w[1], kind->second, nullptr, nullptr};
            if (kind->second == TPropKind::Object) {
                if (w.size() != 4)
                    fail("expected 'property NAME Object CLASS'");
                p.ObjectClass = known(w[3]);
            } else if (kind->second == TPropKind::Enum || kind->second == TPropKind::Set) {
                // Words from the fourth on are the identifiers: "property Mode Enum mdOne mdTwo"
                // gives mdOne and mdTwo.
                p.Members.assign(w.begin() + 3, w.end());
            } else if (w.size() != 3) {
                fail("a " + w[2] + " property takes no further words");
            }
            current->Properties.push_back(std::move(p));
        } else {
            fail("expected 'field NAME CLASS', 'method NAME' or 'property NAME KIND ...'");
        }
    }
}

TFormCheck CheckFormText(std::string_view source, const std::string& fileName, const std::filesystem::path& baseDir,
                         const TProgramClasses& program)
{
    TFormTextObjectSpan places;
    // Throws on a syntax error, so the checker only ever sees a complete tree. The spans it fills
    // are offsets into the same source that the checker is given next.
    const TFormObject root = CompileFormText(source, fileName, baseDir, &places);
    TFormCheck out;
    TChecker(source, fileName, program, out).Check(root, places);
    return out;
}

} // namespace qlx
