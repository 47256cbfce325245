/*
 * Keeps a process-wide table of named byte blocks, found without regard to ASCII case, and a set
 * of names that lookups treat as absent while a TResourceHider for them lives.
 */
#include "resources.h"
#include "rtl.h"

#include <algorithm>
#include <map>
#include <set>

namespace qlx {

namespace {

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return s;
}

// Function-local so registration from other translation units' static initialisers is safe.
std::map<std::string, TResourceData>& Table() { static std::map<std::string, TResourceData> t; return t; }
std::multiset<std::string>& Hidden() { static std::multiset<std::string> h; return h; }

} // namespace

void RegisterResource(const char* name, const std::uint8_t* data, std::size_t size)
{
    // A name registered again, in whatever case, replaces the earlier entry.
    Table()[Upper(name)] = TResourceData(data, size);
}

bool HasResource(const std::string& name)
{
    auto key = Upper(name);
    return !Hidden().contains(key) && Table().contains(key);
}

TResourceData FindResource(const std::string& name)
{
    auto key = Upper(name);
    auto it = Table().find(key);
    if (it == Table().end() || Hidden().contains(key))
        throw EResNotFound(Format("Resource %s not found", name));
    return it->second;
}

TResourceHider::TResourceHider(std::string name) : FName(Upper(std::move(name))) { Hidden().insert(FName); }
// Erasing by iterator removes one entry; erasing by key would unhide the name while other hiders
// of it still live.
TResourceHider::~TResourceHider() { Hidden().erase(Hidden().find(FName)); }

} // namespace qlx
