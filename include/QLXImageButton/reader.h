// Applies a form description to a root component: creates its children in stored order,
// assigns their properties through the published tables, binds fields and events by name.
#pragma once

#include "qlxglobal.h"

#include "classes.h"

#include <any>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace QLX_EXPORT qlx {

struct TFormObject;
struct TFormProperty;

class TReader {
public:
    explicit TReader(TComponent* root) : FRoot(root) {}
    // Raises EReadError (or the error of a property setter) and frees what it created on failure.
    void ReadRoot(const TFormObject& tree);
    // The root's published method of that name, as a std::function of the given signature.
    // A root in a designer binds an unknown name to nothing (the name is kept by the event).
    std::any FindMethod(const String& name, const String& event, const std::type_info& signature) const;
    // A reference to a component by name, resolved once the whole description is read.
    void AddFixup(const String& name, std::function<void(TComponent*)> assign);
    // Applies one property to a component of the root as a description would, with the same
    // messages ("Error reading Button1.Center: ..."): what a designer's property editor does.
    void ReadComponentProperty(TComponent* component, const TFormProperty& prop);
    // Reads objects of a description into the root, which owns them, under parent (the root or
    // one of its components): a designer's paste. All or nothing: on failure none of them stays.
    // Returns the components made for the nodes themselves, in order.
    std::vector<TComponent*> ReadComponents(TComponent* parent, const std::vector<TFormObject>& nodes);
    TComponent* Root() const { return FRoot; }
    // Refuse a description that leaves a published field of the root empty (naming the field),
    // as a form reading its own description does: its handlers rely on every field.
    void SetFieldsRequired(bool value) { FFieldsRequired = value; }

private:
    void ReadObject(TComponent* component, const TFormObject& node);
    void ReadProperty(TPersistent* instance, TComponent* component, const TFormProperty& prop);
    TComponent* CreateChild(TComponent* parent, const TFormObject& node);
    void SaveRootValue(TPersistent* target, const TPropInfo& info);
    void RestoreRoot();

    TComponent* FRoot;
    bool FFieldsRequired = false;
    // What the root's properties held before the read changed them, in the order of change:
    // a failed read puts them back.
    struct TSavedValue {
        TPersistent* Target;
        const TPropInfo* Info;
        std::shared_ptr<TFormValue> Value;
    };
    std::vector<TSavedValue> FRootSaved;
    String FRootName;
    std::vector<TComponent*> FLoaded;
    // Fields bound so far, undone on failure whatever the components are called by then.
    std::vector<const TFieldInfo*> FBound;
    struct TFixup {
        String Name, Where;
        std::function<void(TComponent*)> Assign;
    };
    String FReading; // the property being read, for the message of a reference that fails later
    std::vector<TFixup> FFixups;
    void ResolveFixups();
};

// Reads the description stored as resource `name` into root, every published field of the root
// required. A missing one raises EResNotFound "Resource <root class> not found".
void ReadComponentResource(TComponent* root, const String& resourceName);
void ReadComponentData(TComponent* root, const std::uint8_t* data, std::size_t size);

} // namespace qlx
