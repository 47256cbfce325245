// Private to the class library: where a windowed control's children lie, so that finding the
// one under the pointer and the ones a repaint meets takes no walk over all of them.
#pragma once

// Included, not declared here: a public class's first declaration must be the exported one.
#include "controls.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qlx {

// A grid of square cells over the parent's client area; each cell lists the children whose
// bounds reach into it. Built on first use, then kept up to date as children come, go and move.
// Visibility and enabledness are asked at query time, so they need no upkeep.
class TControlIndex {
public:
    // Below this many children a walk is cheaper than the grid, and no grid is built.
    static constexpr std::size_t MinChildren = 32;
    static constexpr int CellSize = 64;

    bool Built() const { return FBuilt; }
    void Build(const TWinControl* parent);
    void Clear();

    // Keeping a built grid up to date; each does nothing while none is built.
    void Add(TControl* child);
    void Remove(TControl* child);
    void Moved(TControl* child);

    // Children whose bounds may contain the point, in no order. Valid until the next change.
    const std::vector<TControl*>& At(int x, int y) const;
    // Children whose bounds may meet the rectangle, each once, appended to out in no order;
    // false when the rectangle covers so many cells that a walk over all children is cheaper.
    bool In(int left, int top, int width, int height, std::vector<TControl*>& out) const;

private:
    struct TSpan {
        std::int32_t X0, Y0, X1, Y1; // cells, inclusive; X1 < X0 for a child with no area
    };
    static TSpan SpanOf(const TControl* child);
    static std::int64_t Key(std::int32_t cx, std::int32_t cy) { return (std::int64_t(cx) << 32) ^ std::uint32_t(cy); }
    static bool Wide(const TSpan& s);
    void Insert(TControl* child, const TSpan& span);
    void Erase(TControl* child, const TSpan& span);

    bool FBuilt = false;
    std::unordered_map<std::int64_t, std::vector<TControl*>> FCells;
    std::unordered_map<const TControl*, TSpan> FSpans;
    // Children spanning too many cells to list in each: always candidates.
    std::vector<TControl*> FWide;
    mutable std::vector<TControl*> FFound;
};

} // namespace qlx
