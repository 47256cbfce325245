/*
 * Holds the run-time class descriptions, the class registry, component ownership and naming,
 * string lists, and the conversions from stream values to property values. Each class describes
 * itself in a static TClassInfo linked to its base's, and lookups by name walk that chain.
 * Components form a tree of owners: inserting, removing and renaming must keep the owner's list,
 * the stored indexes and the name map in step. Events being called form a per-thread chain, so
 * that a binding let go during its own call is noticed. Conversions throw on a value of the wrong
 * type, and pass method names and component references on to the reader.
 */
#include "classes.h"
#include "formstream.h"
#include "reader.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace qlx {

// ---- TObject / TPersistent ------------------------------------------------------------------

TClass TObject::StaticClass()
{
    // Built on the first call, and asking for the base's StaticClass in the same way, so the chain
    // does not depend on the order in which statics are initialized.
    static const TClassInfo info{"TObject"};
    return &info;
}

TClass TObject::ClassType() const { return StaticClass(); }
const String& TObject::ClassName() const { return ClassType()->Name; }
bool TObject::InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }

TClass TPersistent::StaticClass()
{
    static const TClassInfo info{"TPersistent", TObject::StaticClass()};
    return &info;
}

TClass TPersistent::ClassType() const { return StaticClass(); }

// The source does the work through its AssignTo, so a class can learn to copy itself into others.
// With no override on either side, AssignTo throws; a null source throws here.
void TPersistent::Assign(const TPersistent* source)
{
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw EConvertError("Cannot assign a nil to a " + ClassName());
}

void TPersistent::AssignTo(TPersistent* dest) const
{
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest->ClassName());
}

// ---- registry --------------------------------------------------------------------------------

bool TClassInfo::InheritsFrom(TClass other) const
{
    // Descriptions are compared by address, not by name, and a class counts as inheriting from
    // itself.
    for (TClass c = this; c; c = c->Parent)
        if (c == other)
            return true;
    return false;
}

namespace {
// Looks a name up in one of the tables, this class first, then its bases.
template <class Entry>
const Entry* FindInChain(TClass cls, std::vector<Entry> TClassInfo::*table, const String& name)
{
    // The most derived class is searched first, so an entry declared again there hides the base's
    // entry of the same name.
    for (TClass c = cls; c; c = c->Parent)
        for (auto& entry : c->*table)
            if (entry.Name == name)
                return &entry;
    return nullptr;
}
} // namespace

const TPropInfo* TClassInfo::FindProperty(const String& name) const { return FindInChain(this, &TClassInfo::Properties, name); }
const TFieldInfo* TClassInfo::FindField(const String& name) const { return FindInChain(this, &TClassInfo::Fields, name); }
const TMethodInfo* TClassInfo::FindMethod(const String& name) const { return FindInChain(this, &TClassInfo::Methods, name); }

std::vector<const TPropInfo*> TClassInfo::AllProperties() const
{
    std::vector<TClass> chain;
    for (TClass c = this; c; c = c->Parent)
        chain.push_back(c);
    std::vector<const TPropInfo*> out;
    // Bases come first. A property declared again takes over the base's slot instead of adding
    // one: Name, Tag in the base and Tag, Caption in the derived class give Name, the derived Tag,
    // Caption.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (auto& p : (*it)->Properties) {
            auto same = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return q->Name == p.Name; });
            if (same == out.end())
                out.push_back(&p);
            else
                *same = &p;
        }
    return out;
}

namespace {
// A static inside the function is made on first use, so registration can already run while other
// statics are being initialized.
std::map<String, TClass>& Registry() { static std::map<String, TClass> r; return r; }
std::map<String, TClass>& LibraryRegistry() { static std::map<String, TClass> r; return r; }
}

// A class registered later under the same name replaces the earlier one.
void RegisterClass(TClass cls) { Registry()[cls->Name] = cls; }

namespace {
thread_local bool gFactoryConstruction = false;
}

void registry_detail::SetFactoryConstruction(bool value) { gFactoryConstruction = value; }

// Reading the mark also clears it, so one setting serves one component only.
bool registry_detail::TakeFactoryConstruction() { return std::exchange(gFactoryConstruction, false); }

namespace {
// Plain data, so that an event freed in a static's destructor at exit still finds it.
thread_local event_detail::TCall* gInnermostCall = nullptr;
}

// The calls link themselves into a list, newest first, so nothing is allocated and this cannot
// throw.
void event_detail::Enter(TCall& call) noexcept
{
    call.Outer = gInnermostCall;
    gInnermostCall = &call;
}

bool event_detail::Leave(TCall& call) noexcept
{
    // Calls end innermost first, by return or by unwinding.
    gInnermostCall = call.Outer;
    if (!call.LetGo)
        return false;
    // An outer call may still be running the same binding. Only the outermost one returns true,
    // when no call on this thread uses the let-go binding any more.
    for (const TCall* outer = call.Outer; outer; outer = outer->Outer)
        if (outer->Binding == call.Binding)
            return false;
    return true;
}

bool event_detail::LetGo(const void* binding) noexcept
{
    bool running = false;
    // The walk does not stop at the first match: each call of the binding needs its own mark,
    // since Leave looks only at the mark of the call that ends. False means this thread is not
    // running it.
    for (TCall* call = gInnermostCall; call; call = call->Outer)
        if (call->Binding == binding)
            running = call->LetGo = true;
    return running;
}

bool registry_detail::RegisterLibraryClasses(std::initializer_list<TClass> classes)
{
    for (TClass cls : classes) {
        RegisterClass(cls);
        // Kept in a second table too, so that LibraryClasses leaves out classes registered through
        // RegisterClass alone.
        LibraryRegistry()[cls->Name] = cls;
    }
    return true;
}

std::vector<TClass> LibraryClasses()
{
    std::vector<TClass> out;
    // The map is sorted, so the classes come in order of name, not of registration.
    for (auto& [name, cls] : LibraryRegistry())
        out.push_back(cls);
    return out;
}

String ClassNotFoundMessage(const String& name)
{
    return "Class " + name + " not found; register it with RegisterClass or publish a field of it";
}

TClass GetClass(const String& name)
{
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

TClass FindClass(const String& name)
{
    if (TClass c = GetClass(name))
        return c;
    throw EClassNotFound(ClassNotFoundMessage(name));
}

// ---- TComponent ------------------------------------------------------------------------------

TClass TComponent::StaticClass()
{
    static const TClassInfo info{"TComponent", TPersistent::StaticClass(), {},
        PublishedTable<TPropInfo>({Published("Name", &TComponent::Name, &TComponent::SetName),
         Published("Tag", &TComponent::Tag, &TComponent::SetTag)})};
    return &info;
}

TClass TComponent::ClassType() const { return StaticClass(); }

TComponent::TComponent(TComponent* owner)
{
    // The factory's mark is for the component it makes, not for any its constructor makes with new.
    registry_detail::TakeFactoryConstruction();
    // The owner's Notification runs while only the TComponent part of this object exists; the name
    // is still empty, so it is not indexed yet.
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    FComponentState |= csDestroying;
    // Every guard shares this flag, and its shared pointer keeps it readable after the component
    // is gone.
    if (FAlive)
        *FAlive = false;
    // Both sides of the link are cut before the other is told, so neither keeps a pointer to this
    // one. The list is read anew each round, as a notification may change it.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        auto& theirs = other->FFreeNotifies;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        other->Notification(this, false);
    }
    // Owned components go while this one is still in its own owner's list; leaving that list comes
    // last.
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponentGuard::TComponentGuard(TComponent* component)
{
    // The flag is made for the first guard only, so unguarded components carry none. The component
    // must not be null.
    if (!component->FAlive)
        component->FAlive = std::make_shared<bool>(true);
    FAlive = component->FAlive;
}

// The link is entered on both sides, so whichever component goes first tells the other. Repeated
// calls add nothing.
void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    auto& theirs = component->FFreeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end())
        theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (!component)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
    auto& theirs = component->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        // Taken off the list before the delete, so its destructor finds no owner to call back and
        // the loop moves on to the next last one.
        RemoveComponent(last);
        delete last;
    }
}

void TComponent::InsertComponent(TComponent* component)
{
    // A component has one owner at a time. Inserting it again into the same owner moves it to the
    // end of the list.
    if (component->FOwner)
        component->FOwner->RemoveComponent(component);
    component->FOwnerIndex = FComponents.size();
    FComponents.push_back(component);
    component->FOwner = this;
    IndexName(component);
    // Told last, when list, index and name map already agree. Duplicate names are not refused
    // here; IndexName counts them.
    Notification(component, true);
}

void TComponent::SetComponentIndex(int index)
{
    if (!FOwner)
        return;
    auto& list = FOwner->FComponents;
    const std::size_t from = FOwnerIndex;
    // An index out of range is brought to the nearest end.
    const std::size_t to = std::size_t(std::clamp(index, 0, int(list.size()) - 1));
    if (from == to || from >= list.size() || list[from] != this)
        return;
    list.erase(list.begin() + std::ptrdiff_t(from));
    list.insert(list.begin() + std::ptrdiff_t(to), this);
    // Only the places between the two have shifted: in A B C D, moving B to 3 gives A C D B, and 1
    // to 3 are numbered again.
    for (std::size_t i = std::min(from, to); i <= std::max(from, to); ++i)
        list[i]->FOwnerIndex = i;
}

void TComponent::RemoveComponent(TComponent* component)
{
    // The stored place saves the search; only those after it move up.
    std::size_t at = component->FOwnerIndex;
    // Owner, range and entry must all agree, so a component that is not in this list is left
    // alone.
    if (component->FOwner != this || at >= FComponents.size() || FComponents[at] != component)
        return;
    Notification(component, false);
    // The notification may have moved things; the place is looked up again.
    at = component->FOwnerIndex;
    if (component->FOwner != this || at >= FComponents.size() || FComponents[at] != component)
        return;
    // Done while the component is still owned and its name unchanged, since the map's key views
    // that name.
    UnindexName(component);
    FComponents.erase(FComponents.begin() + std::ptrdiff_t(at));
    for (std::size_t i = at; i < FComponents.size(); ++i)
        FComponents[i]->FOwnerIndex = i;
    component->FOwner = nullptr;
}

void TComponent::IndexName(TComponent* component)
{
    if (component->FName.empty())
        return;
    if (!FNames)
        FNames = std::make_unique<std::unordered_map<std::string_view, TComponent*>>();
    // The key views the component's own FName, so it must be out of the map before that string
    // changes or dies. If the name is taken, the first holder stays and FSharedNames counts the
    // newcomer.
    if (!FNames->emplace(component->FName, component).second)
        ++FSharedNames;
}

void TComponent::UnindexName(TComponent* component)
{
    if (component->FName.empty() || !FNames)
        return;
    auto it = FNames->find(component->FName);
    // This component was not the one in the map, merely one of those counted as sharing a name.
    if (it == FNames->end() || it->second != component) {
        if (FSharedNames > 0)
            --FSharedNames;
        return;
    }
    FNames->erase(it);
    // Spares the scan when no names are shared. With two components called Button1, the first is
    // in the map and the count is 1; removing the first puts the second in and brings the count to
    // 0.
    if (FSharedNames == 0)
        return;
    // Another component of that name takes its place: the earliest, as a scan would find.
    for (TComponent* c : FComponents)
        if (c != component && c->FName == component->FName) {
            // A new entry, not a changed value: the key has to view the name of the component that
            // stays.
            FNames->emplace(c->FName, c);
            --FSharedNames;
            return;
        }
}

void TComponent::Notification(TComponent*, bool) {}

TComponent* TComponent::FindComponent(const String& name) const
{
    if (name.empty() || !FNames)
        return nullptr;
    auto it = FNames->find(name);
    return it == FNames->end() ? nullptr : it->second;
}

// An empty name is allowed and takes the component out of the owner's map. The checks come before
// any change, so a refused name leaves the old one in force.
void TComponent::SetName(const String& value)
{
    if (value == FName)
        return;
    if (!value.empty()) {
        // The cast matters: isalpha and isalnum are undefined for negative char values. A digit
        // may not come first.
        bool valid = std::isalpha((unsigned char)value[0]) || value[0] == '_';
        for (unsigned char ch : value)
            valid = valid && (std::isalnum(ch) || ch == '_');
        if (!valid)
            throw EComponentError("'" + value + "' is not a valid component name");
        if (FOwner && FOwner->FindComponent(value))
            throw EComponentError("A component named " + value + " already exists");
    }
    // Must come before the assignment, while the map's key still views the old name.
    if (FOwner)
        FOwner->UnindexName(this);
    FName = value;
    if (FOwner)
        FOwner->IndexName(this);
}

void TComponent::SetDesigning(bool value, bool setChildren)
{
    const bool was = IsDesigning();
    if (value)
        FComponentState |= csDesigning;
    else
        FComponentState &= ~unsigned(csDesigning);
    // The hook runs only on a real change, but the value is passed down regardless, as owned
    // components may differ from their owner.
    if (was != value)
        DesigningChanged();
    if (setChildren)
        for (auto* c : FComponents)
            c->SetDesigning(value, true);
}

void TComponent::SetLoading(bool value)
{
    if (value)
        FComponentState |= csLoading | csReading;
    else
        FComponentState &= ~unsigned(csLoading | csReading);
}

void TComponent::SetParentComponent(TComponent*) {}

// Only csLoading ends here; csReading stays until SetLoading(false).
void TComponent::Loaded() { FComponentState &= ~unsigned(csLoading); }

// ---- TStrings --------------------------------------------------------------------------------

TClass TStrings::StaticClass()
{
    static const TClassInfo info{"TStrings", TPersistent::StaticClass(), {},
        PublishedTable<TPropInfo>({PublishedList("Strings", &TStrings::Items, &TStrings::SetItems)})};
    return &info;
}

TClass TStrings::ClassType() const { return StaticClass(); }

void TStrings::SetItems(std::vector<String> items)
{
    FItems = std::move(items);
    Changed();
}

void TStrings::Add(const String& s)
{
    FItems.push_back(s);
    Changed();
}

void TStrings::Clear()
{
    FItems.clear();
    Changed();
}

String TStrings::Text() const
{
    String out;
    // The last line gets a newline as well; SetText adds no empty line for it, so lines without
    // line breaks or a final carriage return survive the round trip.
    for (auto& line : FItems)
        out += line + "\n";
    return out;
}

void TStrings::SetText(const String& text)
{
    std::vector<String> lines;
    std::size_t start = 0;
    // Splits at newlines and drops one carriage return before each: "a\r\n\nb" gives "a", an empty
    // line and "b". Empty text gives no lines.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == String::npos)
            end = text.size();
        String line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    // The list is replaced in one go, so OnChange is called once, not per line.
    SetItems(std::move(lines));
}

void TStrings::Assign(const TPersistent* source)
{
    // The items are copied before the old ones are replaced, so assigning a list to itself is
    // harmless. A null or foreign source goes to the base.
    if (auto* s = dynamic_cast<const TStrings*>(source))
        return SetItems(s->FItems);
    TPersistent::Assign(source);
}

void TStrings::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---- value conversions for the tables -------------------------------------------------------

namespace published_detail {

// Must not return: the conversions below end in it without a value of their own.
void InvalidValue(const String& prop) { throw EReadError("Invalid property value for " + prop); }

std::int64_t IntegerOf(const TFormValue& v, const String& prop)
{
    switch (v.Type) {
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
        return v.Int;
    default:
        InvalidValue(prop);
    }
}

bool BooleanOf(const TFormValue& v, const String& prop)
{
    if (v.Type == TValueType::vaTrue)
        return true;
    if (v.Type == TValueType::vaFalse)
        return false;
    InvalidValue(prop);
}

String TextOf(const TFormValue& v, const String& prop)
{
    switch (v.Type) {
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
    case TValueType::vaUTF8String:
        return v.Text;
    default:
        InvalidValue(prop);
    }
}

String IdentOf(const TFormValue& v, const String& prop)
{
    if (v.Type == TValueType::vaIdent)
        return v.Text;
    // The stream has its own types for true and false, so they are turned back into names for
    // callers that expect an identifier.
    if (v.Type == TValueType::vaTrue || v.Type == TValueType::vaFalse)
        return v.Type == TValueType::vaTrue ? "True" : "False";
    InvalidValue(prop);
}

std::vector<String> SetOf(const TFormValue& v, const String& prop)
{
    if (v.Type != TValueType::vaSet)
        InvalidValue(prop);
    return v.Items;
}

std::vector<String> ListOf(const TFormValue& v, const String& prop)
{
    if (v.Type != TValueType::vaList)
        InvalidValue(prop);
    std::vector<String> out;
    // One item that is not text rejects the whole list, before the caller has received anything.
    for (auto& item : v.List)
        out.push_back(TextOf(item, prop));
    return out;
}

std::vector<std::uint8_t> BytesOf(const TFormValue& v, const String& prop)
{
    if (v.Type != TValueType::vaBinary)
        InvalidValue(prop);
    return v.Bytes.ToVector();
}

std::pair<const std::uint8_t*, std::size_t> BinaryOf(const TFormValue& v, const String& prop)
{
    if (v.Type != TValueType::vaBinary)
        InvalidValue(prop);
    // No copy is made, unlike in BytesOf: the pointer holds only as long as the value's bytes do.
    return {v.Bytes.data(), v.Bytes.size()};
}

std::any EventOf(const TFormValue& v, const String& prop, const std::type_info& signature, TReader& reader,
                 String& methodName)
{
    // Nil means no handler: the result is empty and methodName is left as it was.
    if (v.Type == TValueType::vaNil || v.Type == TValueType::vaNull)
        return {};
    if (v.Type != TValueType::vaIdent)
        InvalidValue(prop);
    methodName = v.Text;
    // The reader gets the signature with the name, so the lookup can take the event's type into
    // account.
    return reader.FindMethod(v.Text, prop, signature);
}

void ComponentRefOf(const TFormValue& v, const String& prop, TReader& reader, std::function<void(TComponent*)> assign)
{
    if (v.Type == TValueType::vaNil || v.Type == TValueType::vaNull)
        return assign(nullptr);
    if (v.Type != TValueType::vaIdent)
        InvalidValue(prop);
    // A nil reference is assigned at once, while a named one is left with the reader as a fixup,
    // together with the function that will set it.
    reader.AddFixup(v.Text, std::move(assign));
}

} // namespace published_detail

} // namespace qlx
