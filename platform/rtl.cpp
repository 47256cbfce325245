/*
 * Raises the abort exception and builds short strings from values.
 */
#include "rtl.h"

namespace qlx {

void Abort() { throw EAbort("Operation aborted"); }

String BoolToStr(bool value, bool useBoolStrs)
{
    if (useBoolStrs)
        return value ? "True" : "False";
    return value ? "-1" : "0";
}

String Format(const String& pattern, const String& arg)
{
    String out = pattern;
    // Only the first %s is replaced; a pattern without one comes back unchanged.
    if (auto at = out.find("%s"); at != String::npos)
        out.replace(at, 2, arg);
    return out;
}

} // namespace qlx
