/*
 * Turns a live component tree into a form description: TFormObject nodes, or the bytes
 * WriteFormStream makes of them. TWriter first groups the components the root owns under the
 * parent they are stored in, then walks down from the root, giving a node its properties before
 * its children. A property that equals the one of a freshly created instance is left out unless it
 * is AlwaysStored. PropertyFormValue converts a single value and also serves callers that want
 * just one property or its text.
 */
#include "writer_p.h"
#include "controls.h"
#include "formtext.h"
#include "forms.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace qlx {

namespace {

[[noreturn]] void Fail(const String& what) { throw EWriteError("Cannot write form description: " + what); }

// Picks the narrowest type that holds the number: 127 is vaInt8, 128 and -129 are vaInt16, 40000
// is vaInt32.
TFormValue IntegerValue(std::int64_t n)
{
    TFormValue v;
    v.Int = n;
    v.Type = n >= INT8_MIN && n <= INT8_MAX     ? TValueType::vaInt8
           : n >= INT16_MIN && n <= INT16_MAX ? TValueType::vaInt16
           : n >= INT32_MIN && n <= INT32_MAX ? TValueType::vaInt32
                                              : TValueType::vaInt64;
    return v;
}

TFormValue TextValue(const String& text, bool unicode)
{
    TFormValue v;
    v.Type = TextValueType(text, unicode);
    v.Text = text;
    return v;
}

TFormValue IdentValue(const String& ident)
{
    TFormValue v;
    v.Type = TValueType::vaIdent;
    v.Text = ident;
    return v;
}

struct TFormWithoutDescription : TForm {
    explicit TFormWithoutDescription(TComponent* owner) : TForm(owner, 0) {}
};

// Good for one Write: the containers are filled but not cleared, and apart from FFresh they hold
// bare pointers, so the components have to outlive the call.
class TWriter {
public:
    TFormObject Write(const TComponent* root)
    {
        FRoot = root;
        // FNested has to be complete before the grouping loop below, which may ask about a
        // component that a later one lists.
        for (TComponent* c : root->GetChildren())
            FNested.insert(c);
        for (int i = 0; i < root->ComponentCount(); ++i)
            for (TComponent* c : root->Components(i)->GetChildren())
                FNested.insert(c);
        // Each component's stored children found once, in the order the root owns them, so
        // that writing takes time in proportion to the components, not to their square.
        for (int i = 0; i < root->ComponentCount(); ++i) {
            const TComponent* child = root->Components(i);
            // A nested component is left out here because WriteComponent reaches it through
            // GetChildren; filing it as well would write it twice.
            if (!FNested.contains(child))
                FStoredChildren[StoredParent(child)].push_back(child);
        }
        return WriteComponent(root, 1);
    }

private:
    const TComponent* FRoot = nullptr;
    // Stored inside the component that lists them (menu items in their menu), not by owner.
    std::set<const TComponent*> FNested;
    std::map<const TComponent*, std::vector<const TComponent*>> FStoredChildren;
    // Owns the sample instances, one per class asked for, so the pointers Fresh returns stay valid
    // as long as the writer.
    std::map<TClass, std::unique_ptr<TComponent>> FFresh;

    // What a new instance of the class looks like: the nearest class of the chain that can be
    // created; a form class, whose own constructor would read its description, as a plain form.
    const TComponent* Fresh(TClass cls)
    {
        // A null entry counts as found too, so a class with nothing to create in its chain is
        // searched once.
        auto it = FFresh.find(cls);
        if (it != FFresh.end())
            return it->second.get();
        std::unique_ptr<TComponent> fresh;
        // If a class has no Create but its parent does, the parent's instance supplies the
        // defaults. If the chain yields nothing, the result is null and no property is dropped for
        // being a default.
        for (TClass c = cls; c && !fresh; c = c->Parent) {
            if (c->Create)
                fresh.reset(c->Create(nullptr));
            else if (c == TForm::StaticClass())
                fresh.reset(Create<TFormWithoutDescription>(nullptr));
        }
        return FFresh.emplace(cls, std::move(fresh)).first->second.get();
    }

    // Where the reader will have to put it: a control under its parent, the rest under the root.
    const TComponent* StoredParent(const TComponent* c) const
    {
        // A control whose parent is neither the root nor owned by it falls through to the root,
        // since that parent would get no node from the grouping.
        if (auto* control = dynamic_cast<const TControl*>(c))
            if (const TComponent* parent = control->Parent())
                if (parent == FRoot || parent->Owner() == FRoot)
                    return parent;
        return FRoot;
    }

    TFormObject WriteComponent(const TComponent* c, int depth)
    {
        // Write starts at depth 1, so MaxFormNesting levels pass and the next one fails. This also
        // ends the recursion if components list each other in a circle.
        if (depth > MaxFormNesting)
            Fail("components nested deeper than " + std::to_string(MaxFormNesting) + " levels");
        // Only the root may go without a name.
        if (c->Name().empty() && c != FRoot)
            Fail("a " + c->ClassName() + " owned by " + FRoot->Name() + " has no name");
        TFormObject node;
        node.ClassName = c->ClassName();
        node.Name = c->Name();
        WriteProperties(node, c, Fresh(c->ClassType()), "");
        if (auto it = FStoredChildren.find(c); it != FStoredChildren.end())
            for (const TComponent* child : it->second)
                if (child != c)
                    node.Children.push_back(WriteComponent(child, depth + 1));
        for (const TComponent* child : c->GetChildren())
            node.Children.push_back(WriteComponent(child, depth + 1));
        return node;
    }

    // Nested objects add to the same flat list of the node, with a dotted prefix: Size inside Font
    // is stored as "Font.Size". The sample object goes down in step with the real one.
    void WriteProperties(TFormObject& node, const TPersistent* o, const TPersistent* fresh, const String& prefix)
    {
        for (const TPropInfo* info : o->ClassType()->AllProperties()) {
            // The object's header carries the name.
            if (prefix.empty() && info->Name == "Name" && dynamic_cast<const TComponent*>(o))
                continue;
            if (info->Stored && !info->Stored(o))
                continue;
            const String name = prefix + info->Name;
            const TPropValue value = info->Get(o);
            if (info->Kind == TPropKind::Object) {
                auto* nested = std::get_if<TPersistent*>(&value);
                if (!nested || !*nested)
                    continue;
                const TPersistent* freshNested = nullptr;
                if (fresh) {
                    const TPropValue freshValue = info->Get(fresh);
                    if (auto* p = std::get_if<TPersistent*>(&freshValue))
                        freshNested = *p;
                }
                // The property getters come from the real object's class, so a sample of another
                // class is no basis for comparison; without it the nested values are written even
                // where they are defaults.
                if (freshNested && freshNested->ClassType() != (*nested)->ClassType())
                    freshNested = nullptr;
                WriteProperties(node, *nested, freshNested, name + ".");
                continue;
            }
            // Left out before conversion, so the vaNil that PropertyFormValue gives for an unbound
            // event does not reach a written node.
            if (std::holds_alternative<std::monostate>(value))
                continue;
            // An empty block holds nothing to read back (an empty bitmap).
            if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value); bytes && bytes->empty())
                continue;
            // The sample is asked last, after the cheaper reasons to skip.
            if (!info->AlwaysStored && fresh && info->Get(fresh) == value)
                continue;
            TFormValue stored;
            if (!PropertyFormValue(*info, name, value, stored))
                Fail("property " + name + " has a value of no storable kind");
            node.Properties.push_back({name, std::move(stored)});
        }
    }
};

} // namespace

// Returns false and leaves out untouched if the value has no stored form, such as an object
// pointer or an empty value of a kind not handled below.
bool PropertyFormValue(const TPropInfo& info, const String& name, const TPropValue& value, TFormValue& out)
{
    auto convert = [&]() -> std::optional<TFormValue> {
        if (auto* n = std::get_if<std::int64_t>(&value))
            return IntegerValue(*n);
        if (auto* b = std::get_if<bool>(&value)) {
            TFormValue v;
            v.Type = *b ? TValueType::vaTrue : TValueType::vaFalse;
            return v;
        }
        // Strings carry both text and symbolic names; the property's kind decides, and anything
        // but String becomes an identifier.
        if (auto* text = std::get_if<String>(&value))
            return info.Kind == TPropKind::String ? TextValue(*text, IsFontNameProperty(name)) : IdentValue(*text);
        if (auto* items = std::get_if<std::vector<String>>(&value)) {
            TFormValue v;
            if (info.Kind == TPropKind::Set) {
                v.Type = TValueType::vaSet;
                v.Items = *items;
                return v;
            }
            // A list is all Unicode as soon as one of its texts needs it.
            bool unicode = false;
            for (auto& item : *items)
                unicode = unicode || !IsAscii(item);
            v.Type = TValueType::vaList;
            for (auto& item : *items)
                v.List.push_back(TextValue(item, unicode));
            return v;
        }
        if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
            TFormValue v;
            v.Type = TValueType::vaBinary;
            v.Bytes = *bytes;
            return v;
        }
        // What a description says for nothing: an unbound event, no component, an empty block.
        if (std::holds_alternative<std::monostate>(value) &&
            (info.Kind == TPropKind::Event || info.Kind == TPropKind::Component)) {
            TFormValue v;
            v.Type = TValueType::vaNil;
            return v;
        }
        if (std::holds_alternative<std::monostate>(value) && info.Kind == TPropKind::Binary) {
            TFormValue v;
            v.Type = TValueType::vaBinary;
            return v;
        }
        return std::nullopt;
    };
    std::optional<TFormValue> v = convert();
    if (!v)
        return false;
    out = std::move(*v);
    return true;
}

// Objects are refused because they have no single value, just properties of their own. Defaults
// and Stored are not consulted here, so a value is given even where WriteProperties would skip it.
bool PropertyFormValue(const TPersistent* instance, const TPropInfo& info, TFormValue& out)
{
    return instance && info.Kind != TPropKind::Object && PropertyFormValue(info, info.Name, info.Get(instance), out);
}

// Empty text means no instance or no storable value.
String PropertyValueText(const TPersistent* instance, const TPropInfo& info)
{
    TFormValue v;
    if (!PropertyFormValue(instance, info, v))
        return {};
    return FormValueText(v);
}

TFormObject WriteComponentTree(const TComponent* root)
{
    if (!root)
        Fail("no component to write");
    return TWriter().Write(root);
}

std::vector<std::uint8_t> WriteComponentData(const TComponent* root)
{
    TFormObject tree = WriteComponentTree(root);
    // The tree is built outside the try, so its errors pass unchanged. From WriteFormStream,
    // EWriteError is rethrown as it is and another EFilerError becomes an EWriteError with the
    // same message.
    try {
        return WriteFormStream(tree);
    } catch (EWriteError&) {
        throw;
    } catch (const EFilerError& e) {
        throw EWriteError(e.Message());
    }
}

} // namespace qlx
