// Objects, components with ownership, the class registry and the published-property tables.
#pragma once

#include "qlxglobal.h"

#include "rtl.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace QLX_EXPORT qlx {

class TObject;
class TPersistent;
class TComponent;
class TReader;
struct TClassInfo;
struct TFormValue;

using TClass = const TClassInfo*;

// An event: the handler, and the name of the published method it was bound to by a form
// description (empty for a handler assigned in code), so that a writer can store the binding.
// Held behind one pointer: a control carries a dozen events, nearly all of them unassigned.
// A handler that frees the event's owner, or replaces the handler, keeps its own captures until
// it returns, as Qt keeps a slot: the binding goes when the last call into it ends.
template <class Sig>
class TEvent;

namespace event_detail {
// A call into an event's handler, on the stack of the thread that runs it; the calls of a thread
// are linked innermost first, so that a binding costs nothing while no call runs it.
struct TCall {
    const void* Binding;
    TCall* Outer = nullptr;
    bool LetGo = false; // its event let the binding go meanwhile
};
void Enter(TCall& call) noexcept;
// True when the binding was let go and no other call runs it: the caller frees it.
bool Leave(TCall& call) noexcept;
// True when a call runs the binding, which is then left to that call to free.
bool LetGo(const void* binding) noexcept;
} // namespace event_detail

template <class R, class... Args>
class TEvent<R(Args...)> {
public:
    TEvent() = default;
    TEvent(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TEvent> &&
                                                std::is_constructible_v<std::function<R(Args...)>, F>>>
    TEvent(F&& handler) : TEvent(std::function<R(Args...)>(std::forward<F>(handler)), String())
    {
    }
    TEvent(std::function<R(Args...)> handler, String methodName)
    {
        if (handler || !methodName.empty())
            FBinding.reset(new TBinding{std::move(handler),
                                        methodName.empty() ? nullptr : std::make_unique<String>(std::move(methodName))});
    }
    TEvent(const TEvent& other) : FBinding(other.FBinding ? other.FBinding->Copy() : nullptr) {}
    TEvent(TEvent&&) noexcept = default;
    ~TEvent() { Drop(); }
    TEvent& operator=(const TEvent& other)
    {
        if (this != &other) {
            std::unique_ptr<TBinding> copy(other.FBinding ? other.FBinding->Copy() : nullptr);
            Drop();
            FBinding = std::move(copy);
        }
        return *this;
    }
    TEvent& operator=(TEvent&& other) noexcept
    {
        if (this != &other) {
            Drop();
            FBinding = std::move(other.FBinding);
        }
        return *this;
    }
    TEvent& operator=(std::nullptr_t)
    {
        Drop();
        return *this;
    }

    explicit operator bool() const { return FBinding && FBinding->Handler; }
    // As std::function: std::bad_function_call when there is no handler.
    R operator()(Args... args) const
    {
        if (!FBinding)
            throw std::bad_function_call();
        // The event itself may be gone when the handler returns; only the binding is read after.
        struct TRunning {
            explicit TRunning(TBinding* binding) : Binding(binding), Call{binding, nullptr, false}
            {
                event_detail::Enter(Call);
            }
            TRunning(const TRunning&) = delete;
            TRunning& operator=(const TRunning&) = delete;
            ~TRunning()
            {
                if (event_detail::Leave(Call))
                    delete Binding;
            }
            TBinding* Binding;
            event_detail::TCall Call;
        } running(FBinding.get());
        return running.Binding->Handler(std::forward<Args>(args)...);
    }
    operator std::function<R(Args...)>() const { return FBinding ? FBinding->Handler : std::function<R(Args...)>(); }
    const String& MethodName() const
    {
        static const String none;
        return FBinding && FBinding->MethodName ? *FBinding->MethodName : none;
    }
    // Bound by name, though possibly to nothing callable (a designer keeps unknown names).
    bool Assigned() const { return FBinding && (FBinding->Handler || FBinding->MethodName); }
private:
    struct TBinding {
        std::function<R(Args...)> Handler;
        std::unique_ptr<String> MethodName; // only where a description bound it
        TBinding* Copy() const
        {
            return new TBinding{Handler, MethodName ? std::make_unique<String>(*MethodName) : nullptr};
        }
    };
    // Lets the binding go, or leaves it to the call that is running it.
    void Drop() noexcept
    {
        if (FBinding && event_detail::LetGo(FBinding.get()))
            FBinding.release();
        else
            FBinding.reset();
    }
    std::unique_ptr<TBinding> FBinding;
};

using TNotifyEvent = TEvent<void(TObject* Sender)>;

// Declares the class's own entry in the registry; the definition lists its published surface.
#define QLX_DECLARE_CLASS_INFO                  \
public:                                         \
    static ::qlx::TClass StaticClass();         \
    ::qlx::TClass ClassType() const override;
// The short spelling of earlier versions, unless the program has a macro of that name.
#ifndef DECLARE_CLASS_INFO
#define DECLARE_CLASS_INFO QLX_DECLARE_CLASS_INFO
#endif

class TObject {
public:
    virtual ~TObject() = default;
    virtual TClass ClassType() const;
    static TClass StaticClass();
    const String& ClassName() const;
    bool InheritsFrom(TClass cls) const;
    // Second phase of construction, run by the factories once the constructors have finished.
    virtual void AfterConstruction() {}
};

class TPersistent : public TObject {
    QLX_DECLARE_CLASS_INFO
public:
    // Copies source into this object; a null source or one of a foreign class raises EConvertError
    // unless the class knows better.
    virtual void Assign(const TPersistent* source);
protected:
    virtual void AssignTo(TPersistent* dest) const;
};

// A property value as the tables expose it: integers, Booleans, texts and identifiers,
// set members, lists of texts, bytes, nested objects.
using TPropValue = std::variant<std::monostate, std::int64_t, bool, String, std::vector<String>,
                                std::vector<std::uint8_t>, TPersistent*>;

// Component: a reference to another component of the form, stored by its name.
enum class TPropKind { Integer, Boolean, String, Enum, Set, Object, Event, Binary, StringList, Component };

struct TPropInfo {
    String Name;
    TPropKind Kind;
    std::function<TPropValue(const TPersistent*)> Get;
    // Applies a value read from a form description; raises EReadError for a value of the wrong kind.
    std::function<void(TPersistent*, const TFormValue&, TReader&)> Read;
    // How a writer decides: a property is stored where Stored (when set) allows it and, unless it
    // is always stored, where it differs from a freshly created instance of the same class.
    bool AlwaysStored = false;
    std::function<bool(const TPersistent*)> Stored = nullptr;
    // The names an enumeration's value or a set's members may take, in declaration order (a
    // set's member i is bit i); empty for the other kinds.
    std::vector<String> Members = {};
    // The class of an Object property's value, for a checker of descriptions that has no instance.
    TClass ObjectClass = nullptr;
};

// Stored even where it equals the fresh instance's value.
inline TPropInfo AlwaysStored(TPropInfo info)
{
    info.AlwaysStored = true;
    return info;
}

// Never stored: readable from a description, but another property carries the value.
inline TPropInfo NeverStored(TPropInfo info)
{
    info.Stored = [](const TPersistent*) { return false; };
    return info;
}

// Stored only where the condition holds for the instance (a font that is not the parent's).
template <class T, class F>
TPropInfo StoredWhen(TPropInfo info, F condition)
{
    info.Stored = [condition](const TPersistent* o) { return condition(static_cast<const T*>(o)); };
    return info;
}

// A published field of a form: filled with the component of the same name when the form is read.
struct TFieldInfo {
    String Name;
    TClass FieldClass;
    std::function<void(TComponent* root, TComponent* value)> Set;
};

// A published method of a form: what an event in the description is bound to by name.
// Bind gives a std::function of the method's signature, bound to the root.
struct TMethodInfo {
    String Name;
    const std::type_info* Signature;
    std::function<std::any(TComponent* root)> Bind;
};

struct TClassInfo {
    TClassInfo(String name, TClass parent = nullptr, std::function<TComponent*(TComponent*)> create = {},
               std::vector<TPropInfo> properties = {}, std::vector<TFieldInfo> fields = {},
               std::vector<TMethodInfo> methods = {})
        : Name(std::move(name)), Parent(parent), Create(std::move(create)), Properties(std::move(properties)),
          Fields(std::move(fields)), Methods(std::move(methods)) {}

    String Name;
    TClass Parent = nullptr;
    std::function<TComponent*(TComponent* owner)> Create; // empty for classes the reader cannot create
    std::vector<TPropInfo> Properties;
    std::vector<TFieldInfo> Fields;
    std::vector<TMethodInfo> Methods;

    bool InheritsFrom(TClass other) const;
    const TPropInfo* FindProperty(const String& name) const;
    const TFieldInfo* FindField(const String& name) const;
    const TMethodInfo* FindMethod(const String& name) const;
    // Published properties of this class and its bases, bases first; a property that a class
    // redeclares keeps its first place and takes the most derived declaration.
    std::vector<const TPropInfo*> AllProperties() const;
};

// A class's table of published properties, fields or methods, each entry moved into place: a
// braced list would copy every entry, and with it whatever its functions hold.
namespace published_detail {
// One copy of the loop for each kind of table, whatever its length.
template <class T>
[[gnu::noinline]] std::vector<T> MoveTable(T* entries, std::size_t count)
{
    std::vector<T> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(std::move(entries[i]));
    return list;
}
} // namespace published_detail

template <class T, std::size_t N>
std::vector<T> PublishedTable(T (&&entries)[N])
{
    return published_detail::MoveTable(entries, N);
}

void RegisterClass(TClass cls);
TClass GetClass(const String& name);  // null when unknown
TClass FindClass(const String& name); // raises EClassNotFound, saying how to make the class known
// The classes of the library and of the control that a description may name, by name: each
// unit registers its own, so a description finds them with no RegisterClass of the program's.
// What a designer's palette and a checker of descriptions know without being told.
std::vector<TClass> LibraryClasses();
// The text of EClassNotFound for a class that is neither registered nor a field's.
String ClassNotFoundMessage(const String& name);
namespace registry_detail {
// How the library's own units enter their classes (at start-up); true, to initialise a flag.
bool RegisterLibraryClasses(std::initializer_list<TClass> classes);
} // namespace registry_detail

enum TComponentStateFlag : unsigned { csLoading = 1u << 0, csReading = 1u << 1, csWriting = 1u << 2,
                                      csDestroying = 1u << 3, csDesigning = 1u << 4 };
using TComponentState = unsigned;

class TComponent : public TPersistent {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return int(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(std::size_t(index)); }
    TComponent* FindComponent(const String& name) const;

    const String& Name() const { return FName; }
    virtual void SetName(const String& value);
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t value) { FTag = value; }

    TComponentState ComponentState() const { return FComponentState; }
    bool IsLoading() const { return FComponentState & csLoading; }
    bool IsDesigning() const { return FComponentState & csDesigning; }
    // Marks this component and everything it owns as being in a form designer.
    void SetDesigning(bool value, bool setChildren = true);

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Where this component stands among its owner's, which is the order a writer stores them in;
    // setting it moves the component there (clamped to the owner's range).
    int ComponentIndex() const { return FOwner ? int(FOwnerIndex) : -1; }
    void SetComponentIndex(int index);
    // Frees owned components, last inserted first.
    void DestroyComponents();

    // Called once the whole form has been read; clears the loading state.
    virtual void Loaded();
    // The reader makes a freshly created component a child of the one it was stored under.
    virtual void SetParentComponent(TComponent* parent);
    void SetLoading(bool value);
    // Components stored inside this one in a description (menu items in a menu), in order.
    virtual std::vector<TComponent*> GetChildren() const { return {}; }

    // Asks to hear (through Notification) when component is destroyed, wherever it is owned;
    // each side hears of the other's end.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    virtual void Notification(TComponent* component, bool inserting);
    // The design-time mark was set or cleared on this component.
    virtual void DesigningChanged() {}

private:
    void IndexName(TComponent* component);
    void UnindexName(TComponent* component);

    friend class TComponentGuard;
    std::shared_ptr<bool> FAlive; // made on first watch; false once the component is freed
    std::vector<TComponent*> FFreeNotifies;
    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    // Owned components by name, so that finding one and checking a new name take no scan. Names
    // point into the components' own FName. A name that two components share (one inserted from
    // elsewhere) maps to the earlier; FSharedNames counts the later ones.
    // Made with the first named component it owns: most components own none.
    std::unique_ptr<std::unordered_map<std::string_view, TComponent*>> FNames;
    std::size_t FSharedNames = 0;
    std::size_t FOwnerIndex = 0; // where this component stands in its owner's FComponents
    String FName;
    std::intptr_t FTag = 0;
    TComponentState FComponentState = 0;
};

// Tells whoever called a handler whether the component the handler belongs to still exists:
// a handler may free its control, the control's form or the form's host, and the caller must
// then touch none of them again.
class TComponentGuard {
public:
    explicit TComponentGuard(TComponent* component);
    bool Freed() const { return !*FAlive; }
private:
    std::shared_ptr<const bool> FAlive;
};

namespace registry_detail {
// Raised by the factories around the constructor they run, so that a constructor that leaves
// work to AfterConstruction can refuse a plain new, after which nothing would run it.
void SetFactoryConstruction(bool value);
// Whether the constructor now running was called by a factory; clears the mark.
bool TakeFactoryConstruction();
template <class F>
auto ConstructByFactory(F construct)
{
    SetFactoryConstruction(true);
    try {
        auto made = construct();
        SetFactoryConstruction(false);
        return made;
    } catch (...) {
        SetFactoryConstruction(false);
        throw;
    }
}
} // namespace registry_detail

// Creates a component the way the library does: constructor, then AfterConstruction. A form
// that reads its description is made this way (or with Application->CreateForm), not with new.
template <class T>
T* Create(TComponent* owner)
{
    T* instance = registry_detail::ConstructByFactory([owner] { return new T(owner); });
    try {
        instance->AfterConstruction();
    } catch (...) {
        delete instance;
        throw;
    }
    return instance;
}

// A list of texts, published as the "Strings" value of a description.
class TStrings : public TPersistent {
    QLX_DECLARE_CLASS_INFO
public:
    int Count() const { return int(FItems.size()); }
    const String& operator[](int index) const { return FItems.at(std::size_t(index)); }
    const std::vector<String>& Items() const { return FItems; }
    void SetItems(std::vector<String> items);
    void Add(const String& s);
    void Clear();
    String Text() const; // lines joined with line breaks, each line ended by one
    void SetText(const String& text);
    void Assign(const TPersistent* source) override;
    TNotifyEvent OnChange;
private:
    void Changed();
    std::vector<String> FItems;
};

using TStringList = TStrings;

// ---- building the tables -------------------------------------------------------------------

template <class E>
using TEnumNames = std::initializer_list<std::pair<const char*, E>>;

namespace published_detail {
std::int64_t IntegerOf(const TFormValue& v, const String& prop);
bool BooleanOf(const TFormValue& v, const String& prop);
String TextOf(const TFormValue& v, const String& prop);
String IdentOf(const TFormValue& v, const String& prop);
std::vector<String> SetOf(const TFormValue& v, const String& prop);
std::vector<String> ListOf(const TFormValue& v, const String& prop);
std::vector<std::uint8_t> BytesOf(const TFormValue& v, const String& prop);
// The same bytes where the value holds them, valid while the value lives.
std::pair<const std::uint8_t*, std::size_t> BinaryOf(const TFormValue& v, const String& prop);
// The method named by an event value, bound to the reader's root; empty for nil.
std::any EventOf(const TFormValue& v, const String& prop, const std::type_info& signature, TReader& reader,
                 String& methodName);
// The component named by a reference value; the reader resolves it once the form is read.
void ComponentRefOf(const TFormValue& v, const String& prop, TReader& reader,
                    std::function<void(TComponent*)> assign);
[[noreturn]] void InvalidValue(const String& prop);
} // namespace published_detail

// The getter and the setter may come from different classes of the chain (a base's getter,
// a descendant's override of the setter).
template <class G, class S>
TPropInfo Published(String name, int (G::*get)() const, void (S::*set)(int))
{
    return {name, TPropKind::Integer,
            [get](const TPersistent* o) { return TPropValue(std::int64_t((static_cast<const G*>(o)->*get)())); },
            [set, name](TPersistent* o, const TFormValue& v, TReader&) {
                auto n = published_detail::IntegerOf(v, name);
                if (n < INT32_MIN || n > INT32_MAX)
                    published_detail::InvalidValue(name);
                (static_cast<S*>(o)->*set)(int(n));
            }};
}

template <class G, class S>
TPropInfo Published(String name, std::intptr_t (G::*get)() const, void (S::*set)(std::intptr_t))
{
    return {name, TPropKind::Integer,
            [get](const TPersistent* o) { return TPropValue(std::int64_t((static_cast<const G*>(o)->*get)())); },
            [set, name](TPersistent* o, const TFormValue& v, TReader&) {
                auto n = published_detail::IntegerOf(v, name);
                if (n < INTPTR_MIN || n > INTPTR_MAX)
                    published_detail::InvalidValue(name);
                (static_cast<S*>(o)->*set)(std::intptr_t(n));
            }};
}

template <class G, class S>
TPropInfo Published(String name, bool (G::*get)() const, void (S::*set)(bool))
{
    return {name, TPropKind::Boolean,
            [get](const TPersistent* o) { return TPropValue((static_cast<const G*>(o)->*get)()); },
            [set, name](TPersistent* o, const TFormValue& v, TReader&) {
                (static_cast<S*>(o)->*set)(published_detail::BooleanOf(v, name));
            }};
}

template <class G, class S>
TPropInfo Published(String name, const String& (G::*get)() const, void (S::*set)(const String&))
{
    return {name, TPropKind::String,
            [get](const TPersistent* o) { return TPropValue((static_cast<const G*>(o)->*get)()); },
            [set, name](TPersistent* o, const TFormValue& v, TReader&) {
                (static_cast<S*>(o)->*set)(published_detail::TextOf(v, name));
            }};
}

template <class G, class S>
TPropInfo Published(String name, String (G::*get)() const, void (S::*set)(const String&))
{
    return {name, TPropKind::String,
            [get](const TPersistent* o) { return TPropValue((static_cast<const G*>(o)->*get)()); },
            [set, name](TPersistent* o, const TFormValue& v, TReader&) {
                (static_cast<S*>(o)->*set)(published_detail::TextOf(v, name));
            }};
}

// A nested object: the reader fetches it through the read side and fills it in place.
template <class T, class O>
TPropInfo Published(String name, O* (T::*get)() const)
{
    TPropInfo info{name, TPropKind::Object,
            [get](const TPersistent* o) { return TPropValue(static_cast<TPersistent*>((static_cast<const T*>(o)->*get)())); },
            [name](TPersistent*, const TFormValue&, TReader&) { published_detail::InvalidValue(name); }};
    info.ObjectClass = O::StaticClass();
    return info;
}

// A nested object with a setter that copies into it (used by code and designers, not the reader).
template <class T, class O>
TPropInfo Published(String name, O* (T::*get)() const, void (T::*)(const O*))
{
    return Published(std::move(name), get);
}

// An event: the description names a published method of the root with the event's signature.
// The read side gives the bound method's name, or nothing.
template <class G, class S, class Sig>
TPropInfo PublishedEvent(String name, const TEvent<Sig>& (G::*get)() const, void (S::*set)(TEvent<Sig>))
{
    return {name, TPropKind::Event,
            [get](const TPersistent* o) {
                const TEvent<Sig>& e = (static_cast<const G*>(o)->*get)();
                return e.MethodName().empty() ? TPropValue() : TPropValue(e.MethodName());
            },
            [set, name](TPersistent* o, const TFormValue& v, TReader& r) {
                String method;
                std::any bound = published_detail::EventOf(v, name, typeid(Sig), r, method);
                if (!bound.has_value())
                    return (static_cast<S*>(o)->*set)(TEvent<Sig>(std::function<Sig>(), method));
                (static_cast<S*>(o)->*set)(TEvent<Sig>(std::any_cast<std::function<Sig>>(bound), method));
            }};
}

// A reference to another component of the form, of class C or a descendant.
template <class T, class C>
TPropInfo PublishedRef(String name, C* (T::*get)() const, void (T::*set)(C*))
{
    return {name, TPropKind::Component,
            [get](const TPersistent* o) {
                C* c = (static_cast<const T*>(o)->*get)();
                return c && !c->Name().empty() ? TPropValue(c->Name()) : TPropValue();
            },
            [set, name](TPersistent* o, const TFormValue& v, TReader& r) {
                auto* self = static_cast<T*>(o);
                published_detail::ComponentRefOf(v, name, r, [self, set, name](TComponent* c) {
                    C* typed = dynamic_cast<C*>(c);
                    if (c && !typed)
                        throw EReadError("Invalid property value for " + name + ": " + c->Name() + " is a " +
                                         c->ClassName() + ", not a " + C::StaticClass()->Name);
                    (self->*set)(typed);
                });
            }};
}

template <class T, class E>
TPropInfo PublishedEnum(String name, TEnumNames<E> names, E (T::*get)() const, void (T::*set)(E))
{
    std::vector<std::pair<String, E>> table(names.begin(), names.end());
    std::vector<String> members;
    for (auto& entry : table)
        members.push_back(entry.first);
    TPropInfo info{name, TPropKind::Enum,
            [get, table](const TPersistent* o) {
                E value = (static_cast<const T*>(o)->*get)();
                for (auto& [n, e] : table)
                    if (e == value)
                        return TPropValue(n);
                return TPropValue(std::int64_t(value));
            },
            [set, table, name](TPersistent* o, const TFormValue& v, TReader&) {
                auto ident = published_detail::IdentOf(v, name);
                for (auto& [n, e] : table)
                    if (n == ident)
                        return (static_cast<T*>(o)->*set)(e);
                published_detail::InvalidValue(name);
            }};
    info.Members = std::move(members);
    return info;
}

// A set stored as a bit mask: member i of the names is bit i.
template <class T, class S>
TPropInfo PublishedSet(String name, std::vector<String> members, S (T::*get)() const, void (T::*set)(S))
{
    TPropInfo info{name, TPropKind::Set,
            [get, members](const TPersistent* o) {
                auto mask = unsigned((static_cast<const T*>(o)->*get)());
                std::vector<String> out;
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (mask & (1u << i))
                        out.push_back(members[i]);
                return TPropValue(out);
            },
            [set, members, name](TPersistent* o, const TFormValue& v, TReader&) {
                unsigned mask = 0;
                for (auto& item : published_detail::SetOf(v, name)) {
                    std::size_t i = 0;
                    while (i < members.size() && members[i] != item)
                        ++i;
                    if (i == members.size())
                        published_detail::InvalidValue(name);
                    mask |= 1u << i;
                }
                (static_cast<T*>(o)->*set)(S(mask));
            }};
    info.Members = members;
    return info;
}

template <class T>
TPropInfo PublishedBinary(String name, void (T::*read)(const std::vector<std::uint8_t>&))
{
    return {name, TPropKind::Binary, [](const TPersistent*) { return TPropValue(); },
            [read, name](TPersistent* o, const TFormValue& v, TReader&) {
                (static_cast<T*>(o)->*read)(published_detail::BytesOf(v, name));
            }};
}

// A binary value read where the description holds it, not copied first.
template <class T>
TPropInfo PublishedBinary(String name, void (T::*read)(const std::uint8_t*, std::size_t))
{
    return {name, TPropKind::Binary, [](const TPersistent*) { return TPropValue(); },
            [read, name](TPersistent* o, const TFormValue& v, TReader&) {
                const auto [data, size] = published_detail::BinaryOf(v, name);
                (static_cast<T*>(o)->*read)(data, size);
            }};
}

// A binary value that a writer can store too: write gives the block, empty for none.
template <class T, class Read>
TPropInfo PublishedBinary(String name, Read read, std::vector<std::uint8_t> (T::*write)() const)
{
    TPropInfo info = PublishedBinary<T>(std::move(name), read);
    info.Get = [write](const TPersistent* o) { return TPropValue((static_cast<const T*>(o)->*write)()); };
    return info;
}

template <class T>
TPropInfo PublishedList(String name, const std::vector<String>& (T::*get)() const, void (T::*set)(std::vector<String>))
{
    return {name, TPropKind::StringList,
            [get](const TPersistent* o) { return TPropValue((static_cast<const T*>(o)->*get)()); },
            [set, name](TPersistent* o, const TFormValue& v, TReader&) {
                (static_cast<T*>(o)->*set)(published_detail::ListOf(v, name));
            }};
}

template <class T>
std::function<TComponent*(TComponent*)> Creator()
{
    return [](TComponent* owner) -> TComponent* { return Create<T>(owner); };
}

template <class Root, class F>
TFieldInfo PublishedField(String name, F* Root::*field)
{
    return {name, F::StaticClass(), [field](TComponent* root, TComponent* value) {
                static_cast<Root*>(root)->*field = static_cast<F*>(value);
            }};
}

template <class Root, class... A>
TMethodInfo PublishedMethod(String name, void (Root::*method)(A...))
{
    return {name, &typeid(void(A...)), [method](TComponent* root) -> std::any {
                auto* self = static_cast<Root*>(root);
                return std::function<void(A...)>([self, method](A... args) { (self->*method)(args...); });
            }};
}

} // namespace qlx
