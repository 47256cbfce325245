// Read-only data compiled into the program (form descriptions, icons), found by name.
#pragma once

#include "qlxglobal.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace QLX_EXPORT qlx {

using TResourceData = std::span<const std::uint8_t>;

// Called by the generated resource tables before main runs. Names compare case-insensitively.
void RegisterResource(const char* name, const std::uint8_t* data, std::size_t size);

// Raises EResNotFound "Resource <name> not found" when there is none.
TResourceData FindResource(const std::string& name);
bool HasResource(const std::string& name);

// Hides a resource for as long as it lives; lets tests take the program's own data away.
class TResourceHider {
public:
    explicit TResourceHider(std::string name);
    ~TResourceHider();
    TResourceHider(const TResourceHider&) = delete;
    TResourceHider& operator=(const TResourceHider&) = delete;
private:
    std::string FName;
};

} // namespace qlx
