// The main form's description with other lines in Memo1: for the tests and the bench that feed
// the memo long or many lines the way a stranger's description would.
#pragma once

#include "formstream.h"
#include "resources.h"

#include <cstdint>
#include <vector>

using namespace qlx;

inline std::vector<std::uint8_t> MainFormWithMemoLines(const std::vector<TFormValue>& lines)
{
    TResourceData data = FindResource("TFORM1");
    TFormObject tree = ReadFormStream(data.data(), data.size());
    for (auto& child : tree.Children)
        if (child.Name == "Memo1")
            for (auto& p : child.Properties)
                if (p.Name == "Lines.Strings")
                    p.Value.List = lines;
    return WriteFormStream(tree);
}
