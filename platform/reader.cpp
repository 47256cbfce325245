#include "reader.h"
#include "blockprover.h"
#include "formstream.h"
#include "resources.h"
#include "writer_p.h"
#include "graphics_p.h"

#include <algorithm>
#include <memory>
#include <sched.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qlx {

namespace {
// Bounded by memory, not by the reader's own cost (names and places are indexed, so loading is
// linear): an image button with three 80 x 60 bitmaps holds about 20 KB, 2 GB for the most.
constexpr std::size_t MaxComponents = 100000;
// What the pictures of one description may decode to beyond TPictureBudget's bytes a byte:
// with the tree's own bound, reading stays under 10 times the input and 100 MB.
constexpr std::int64_t PicturePool = std::int64_t(48) << 20;
constexpr std::size_t TrimAfterBytes = std::size_t(1) << 20;

// Below this many bytes a second thread costs more than comparing the pictures here.
constexpr std::size_t ProveBesideFrom = std::size_t(1) << 20;

// Threads that prove the pictures of a description equal to the ones before them on other
// processors as it is parsed and while this thread makes the components; none for a small
// description or on one processor.
std::unique_ptr<TBlockProver> ProverFor(std::size_t size)
{
    cpu_set_t allowed;
    if (size < ProveBesideFrom || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return nullptr;
    return std::make_unique<TBlockProver>(std::size_t(CPU_COUNT(&allowed) - 1));
}

// The prover once the description is parsed, unless its binary values are too few to be worth it.
TBlockProver* Proving(TBlockProver* prover)
{
    if (!prover)
        return nullptr;
    prover->Close();
    return prover->Bytes() < ProveBesideFrom ? nullptr : prover;
}

String Describe(const TComponent* c) { return c->Name().empty() ? c->ClassName() : c->Name(); }

// A property's current value as a description would store it, so that it can be read back;
// false for what a failed read need not put back (events, references, binary data).
bool StoredFormOf(const TPropInfo& info, const TPropValue& value, TFormValue& out)
{
    switch (info.Kind) {
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::String:
    case TPropKind::Enum:
    case TPropKind::Set:
    case TPropKind::StringList:
        return PropertyFormValue(info, info.Name, value, out);
    default:
        return false;
    }
}

// The classes of the root's published fields, its ancestors' included, need no registration: a
// form can be read with every class it declares a field of, whatever the component is named.
TClass FieldClassNamed(TClass root, const String& className)
{
    // Goes from the root's own class up through its ancestors and compares the class of each
    // field, not its name: one field of class TEdit lets any number of TEdit children be read.
    for (TClass c = root; c; c = c->Parent)
        for (auto& field : c->Fields)
            if (field.FieldClass->Name == className)
                return field.FieldClass;
    return nullptr;
}
} // namespace

std::any TReader::FindMethod(const String& name, const String& event, const std::type_info& signature) const
{
    const TMethodInfo* m = FRoot->ClassType()->FindMethod(name);
    if (!m) {
        // In a designer the method need not exist yet, so the event stays empty instead of
        // stopping the read.
        if (FRoot->IsDesigning())
            return {};
        throw EReadError("Method " + name + " not found in " + FRoot->ClassName());
    }
    // The method is handed on as a std::any, which hides its parameter types, so they are compared
    // with the event's here.
    if (*m->Signature != signature)
        throw EReadError("Method " + name + " has the wrong parameters for " + event);
    // Bound to the root, whichever component has the event.
    return m->Bind(FRoot);
}

void TReader::AddFixup(const String& name, std::function<void(TComponent*)> assign)
{
    // FReading is stored with the fixup because it will name a later property by the time the
    // fixup is resolved.
    FFixups.push_back({name, FReading, std::move(assign)});
}

void TReader::ResolveFixups()
{
    for (auto& fixup : FFixups) {
        // The root is compared by name first, so a property can refer to the form itself as well
        // as to a component found through it.
        TComponent* target = fixup.Name == FRoot->Name() ? FRoot : FRoot->FindComponent(fixup.Name);
        try {
            if (!target)
                throw EReadError("Invalid property value: no component named " + fixup.Name);
            fixup.Assign(target);
        } catch (Exception& e) {
            e.SetMessage("Error reading " + fixup.Where + ": " + e.Message());
            throw;
        }
    }
    // Reached only when every fixup succeeded; after an exception the callers clear the list.
    FFixups.clear();
}

void TReader::ReadRoot(const TFormObject& tree)
{
    if (tree.ClassName != FRoot->ClassName())
        throw EReadError("Invalid form description: it describes a " + tree.ClassName + ", not a " + FRoot->ClassName());
    FLoaded.clear();
    FBound.clear();
    FFixups.clear();
    FRootSaved.clear();
    FRootName = FRoot->Name();
    try {
        // The pictures decode to what their bytes allow, and a pool for the ones that pack tight.
        TPictureBudget pictures(PicturePool);
        FRoot->SetLoading(true);
        FLoaded.push_back(FRoot);
        if (!tree.Name.empty() && FRoot->Name().empty())
            FRoot->SetName(tree.Name);
        ReadObject(FRoot, tree);
        ResolveFixups();
        // An empty field would crash the first handler that uses it; say which at once.
        if (FFieldsRequired && !FRoot->IsDesigning())
            for (TClass c = FRoot->ClassType(); c; c = c->Parent)
                for (const TFieldInfo& field : c->Fields)
                    if (std::none_of(FBound.begin(), FBound.end(),
                                     [&](const TFieldInfo* bound) { return bound->Name == field.Name; }))
                        throw EReadError("Invalid form description: no component of it is called " + field.Name +
                                         ", which the published field " + field.Name + " of " + FRoot->ClassName() +
                                         " needs");
    } catch (...) {
        FFixups.clear();
        // Leave no half-read children behind: everything created here goes, and the root is
        // as it was before the read.
        for (const TFieldInfo* field : FBound)
            field->Set(FRoot, nullptr);
        for (auto it = FLoaded.rbegin(); it != FLoaded.rend(); ++it)
            if (*it != FRoot)
                delete *it;
        RestoreRoot();
        FRoot->SetLoading(false);
        throw;
    }
    for (auto* c : FLoaded)
        c->Loaded();
}

void TReader::SaveRootValue(TPersistent* target, const TPropInfo& info)
{
    // Only the first value counts: when a description sets the same property twice, the second
    // call would save what the first had just read.
    for (auto& saved : FRootSaved)
        if (saved.Target == target && saved.Info == &info)
            return;
    auto value = std::make_shared<TFormValue>();
    if (StoredFormOf(info, info.Get(target), *value))
        FRootSaved.push_back({target, &info, std::move(value)});
}

void TReader::RestoreRoot()
{
    // Undone in reverse order, the last property touched first.
    for (auto it = FRootSaved.rbegin(); it != FRootSaved.rend(); ++it) {
        try {
            it->Info->Read(it->Target, *it->Value, *this);
        } catch (const Exception&) {
            // It held this value before; a setter that refuses it now has nothing better to offer.
        }
    }
    FRootSaved.clear();
    try {
        FRoot->SetName(FRootName);
    } catch (const Exception&) {
    }
}

void TReader::ReadObject(TComponent* component, const TFormObject& node)
{
    for (auto& prop : node.Properties)
        ReadProperty(component, component, prop);
    for (auto& child : node.Children)
        CreateChild(component, child);
}

TComponent* TReader::CreateChild(TComponent* parent, const TFormObject& node)
{
    if (node.Name.empty())
        throw EReadError("Invalid form description: a " + node.ClassName + " without a name");
    // FLoaded holds the root too.
    if (FLoaded.size() > MaxComponents)
        throw EReadError("Invalid form description: too many components");
    const TFieldInfo* field = FRoot->ClassType()->FindField(node.Name);
    TClass cls = FieldClassNamed(FRoot->ClassType(), node.ClassName);
    if (!cls)
        cls = GetClass(node.ClassName);
    if (!cls)
        throw EClassNotFound(ClassNotFoundMessage(node.ClassName));
    if (!cls->Create)
        throw EReadError("Class " + node.ClassName + " cannot be created from a form description");
    if (field && !cls->InheritsFrom(field->FieldClass))
        throw EReadError("Invalid form description: " + node.Name + " is a " + node.ClassName +
                         ", but the field of that name holds a " + field->FieldClass->Name);

    TComponent* child = cls->Create(FRoot);
    // A root open in a form designer passes the mark on before any property reaches the child.
    if (FRoot->IsDesigning())
        child->SetDesigning(true);
    FLoaded.push_back(child);
    child->SetLoading(true);
    child->SetName(node.Name);
    child->SetParentComponent(parent);
    if (field) {
        field->Set(FRoot, child);
        FBound.push_back(field);
    }
    ReadObject(child, node);
    return child;
}

std::vector<TComponent*> TReader::ReadComponents(TComponent* parent, const std::vector<TFormObject>& nodes)
{
    FLoaded.clear();
    FBound.clear();
    FFixups.clear();
    std::vector<TComponent*> made;
    try {
        for (auto& node : nodes) {
            if (FRoot->FindComponent(node.Name))
                throw EReadError("Invalid form description: a component named " + node.Name + " already exists");
            made.push_back(CreateChild(parent, node));
        }
        ResolveFixups();
    } catch (...) {
        FFixups.clear();
        for (const TFieldInfo* field : FBound)
            field->Set(FRoot, nullptr);
        for (auto it = FLoaded.rbegin(); it != FLoaded.rend(); ++it)
            delete *it;
        FLoaded.clear();
        throw;
    }
    for (auto* c : FLoaded)
        c->Loaded();
    FLoaded.clear();
    return made;
}

void TReader::ReadComponentProperty(TComponent* component, const TFormProperty& prop)
{
    // Reads one property outside a full read, so its references are resolved at once. A failure
    // drops the pending fixups but does not take back what was already set.
    FFixups.clear();
    try {
        ReadProperty(component, component, prop);
        ResolveFixups();
    } catch (...) {
        FFixups.clear();
        throw;
    }
}

void TReader::ReadProperty(TPersistent* instance, TComponent* component, const TFormProperty& prop)
{
    FReading = Describe(component) + "." + prop.Name;
    try {
        TPersistent* target = instance;
        const String& path = prop.Name;
        std::size_t start = 0;
        // Walks a dotted path one part at a time. For "Font.Color" the dot is at 4: "Font" must be
        // an object property and becomes the target, start moves to 5, and "Color", with no dot
        // after it, is read into that object.
        for (;;) {
            auto dot = path.find('.', start);
            String part = path.substr(start, dot == String::npos ? String::npos : dot - start);
            const TPropInfo* info = target->ClassType()->FindProperty(part);
            if (!info)
                throw EReadError("Property " + part + " does not exist");
            if (dot == String::npos) {
                // Saved before the read overwrites it. Children need no saving, since a failed
                // read deletes them.
                if (component == FRoot)
                    SaveRootValue(target, *info);
                info->Read(target, prop.Value, *this);
                return;
            }
            if (info->Kind != TPropKind::Object)
                throw EReadError("Property " + part + " has no member properties");
            target = std::get<TPersistent*>(info->Get(target));
            if (!target)
                throw EReadError("Property " + part + " is not assigned");
            start = dot + 1;
        }
    } catch (Exception& e) {
        // Say where, and keep the class: a bitmap that cannot be read stays an EInvalidGraphic.
        e.SetMessage("Error reading " + Describe(component) + "." + prop.Name + ": " + e.Message());
        throw;
    }
}

void ReadComponentData(TComponent* root, const std::uint8_t* data, std::size_t size)
{
    {
        // The tree refers to the input's pictures, and the pictures read from it are compared
        // where they lie: no block is copied before it is known to be a picture not seen yet.
        const std::unique_ptr<TBlockProver> prover = ProverFor(size);
        TFormObject tree = ReadFormStreamReferring(data, size, prover.get());
        TPictureBudget pictures(PicturePool);
        pictures.SetLastingBytes(data, size);
        pictures.SetProver(Proving(prover.get()));
        TReader(root).ReadRoot(tree);
    }
#ifdef __GLIBC__
    // The tree of a large description lies below the components made from it: freed, its pages
    // would stay with the process. Given back, what reading leaves resident is what it made.
    if (size >= TrimAfterBytes)
        malloc_trim(0);
#endif
}

void ReadComponentResource(TComponent* root, const String& resourceName)
{
    if (!HasResource(resourceName))
        throw EResNotFound(Format("Resource %s not found", root->ClassName()));
    TResourceData data = FindResource(resourceName);
    const std::unique_ptr<TBlockProver> prover = ProverFor(data.size());
    TFormObject tree = ReadFormStreamReferring(data.data(), data.size(), prover.get());
    TPictureBudget pictures(PicturePool);
    pictures.SetLastingBytes(data.data(), data.size());
    pictures.SetProver(Proving(prover.get()));
    TReader reader(root);
    reader.SetFieldsRequired(true);
    reader.ReadRoot(tree);
}

} // namespace qlx
