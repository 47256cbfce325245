// Writes a component, its published properties and the components it owns into the binary
// form description that ReadComponentData reads back.
#pragma once

#include "qlxglobal.h"

#include "classes.h"

#include <cstdint>
#include <vector>

namespace QLX_EXPORT qlx {

// The root and, nested as the reader expects them, the components it owns: each control under
// its parent, everything else under the root, in the order the root owns them. A property is
// written in published order (bases first) where its table allows it and, unless it is always
// stored, where its value differs from that of a freshly created instance of the same class.
// Events are written by the name of the method they were bound to; a handler set in code has
// no name and is not written. Raises EWriteError for what a description cannot hold (a
// component without a name, a text that is not UTF-8, ...).
std::vector<std::uint8_t> WriteComponentData(const TComponent* root);

// A property's current value in the text form of a description, as the writer would store it:
// "300", "'Edit1'", "clBtnFace", "[fsBold]", "True", a list in parentheses, a block of hex,
// "nil" for an unbound event or reference. Empty for a nested object, which has no value of its
// own (its members have).
String PropertyValueText(const TPersistent* instance, const TPropInfo& info);

} // namespace qlx
