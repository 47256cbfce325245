/*
 * Finds the children of a parent that may lie at a point or in a rectangle by hashing square cells
 * to lists of children, so a query reads a few lists. Build fills the grid; from then on Add,
 * Remove and Moved keep it in step. FSpans remembers the cells a child was entered under, so it
 * can be taken out again after its bounds have changed. Children covering many cells sit in one
 * separate list that both queries append. Results are candidates, and the caller still tests exact
 * bounds, visibility and stacking.
 */
#include "controlindex.h"
#include "controls.h"

#include <algorithm>

namespace qlx {

namespace {
// Floor division, so cells left of and above the origin are cells too.
std::int32_t CellOf(std::int64_t v) { return std::int32_t(v >= 0 ? v / TControlIndex::CellSize : -((-v + TControlIndex::CellSize - 1) / TControlIndex::CellSize)); }
// A child over 8 by 8 cells makes 64 and is still listed cell by cell; 9 by 8 makes 72 and goes to
// FWide.
constexpr std::int64_t MaxCellsPerChild = 64;
} // namespace

TControlIndex::TSpan TControlIndex::SpanOf(const TControl* c)
{
    if (c->Width() <= 0 || c->Height() <= 0)
        return {0, 0, -1, -1};
    // The far edge is exclusive, hence the - 1: Left 0 with Width 64 stays in cell 0, while Width
    // 65 reaches cell 1. Widening before the addition keeps the sum from overflowing.
    return {CellOf(c->Left()), CellOf(c->Top()), CellOf(std::int64_t(c->Left()) + c->Width() - 1),
            CellOf(std::int64_t(c->Top()) + c->Height() - 1)};
}

bool TControlIndex::Wide(const TSpan& s)
{
    return std::int64_t(s.X1 - s.X0 + 1) * std::int64_t(s.Y1 - s.Y0 + 1) > MaxCellsPerChild;
}

void TControlIndex::Build(const TWinControl* parent)
{
    Clear();
    FBuilt = true;
    FSpans.reserve(std::size_t(parent->ControlCount()));
    for (int i = 0; i < parent->ControlCount(); ++i)
        Add(parent->Controls(i));
}

void TControlIndex::Clear()
{
    FBuilt = false;
    FCells.clear();
    FSpans.clear();
    FWide.clear();
}

void TControlIndex::Insert(TControl* child, const TSpan& s)
{
    if (s.X1 < s.X0)
        return;
    if (Wide(s)) {
        FWide.push_back(child);
        return;
    }
    for (std::int32_t cy = s.Y0; cy <= s.Y1; ++cy)
        for (std::int32_t cx = s.X0; cx <= s.X1; ++cx)
            FCells[Key(cx, cy)].push_back(child);
}

void TControlIndex::Erase(TControl* child, const TSpan& s)
{
    if (s.X1 < s.X0)
        return;
    // Swapping in the last entry avoids shifting the list; it loses the order, which no query
    // promises.
    auto drop = [child](std::vector<TControl*>& list) {
        auto it = std::find(list.begin(), list.end(), child);
        if (it != list.end()) {
            *it = list.back();
            list.pop_back();
        }
    };
    if (Wide(s)) {
        drop(FWide);
        return;
    }
    for (std::int32_t cy = s.Y0; cy <= s.Y1; ++cy)
        for (std::int32_t cx = s.X0; cx <= s.X1; ++cx) {
            auto it = FCells.find(Key(cx, cy));
            if (it == FCells.end())
                continue;
            drop(it->second);
            if (it->second.empty())
                FCells.erase(it);
        }
}

void TControlIndex::Add(TControl* child)
{
    if (!FBuilt)
        return;
    TSpan s = SpanOf(child);
    FSpans[child] = s;
    Insert(child, s);
}

void TControlIndex::Remove(TControl* child)
{
    if (!FBuilt)
        return;
    auto it = FSpans.find(child);
    if (it == FSpans.end())
        return;
    Erase(child, it->second);
    FSpans.erase(it);
}

void TControlIndex::Moved(TControl* child)
{
    if (!FBuilt)
        return;
    auto it = FSpans.find(child);
    if (it == FSpans.end())
        return;
    TSpan s = SpanOf(child);
    const TSpan& old = it->second;
    if (s.X0 == old.X0 && s.Y0 == old.Y0 && s.X1 == old.X1 && s.Y1 == old.Y1)
        return;
    // Erase has to run before the span is overwritten: old refers to the stored entry, and the new
    // span would name the wrong cells.
    Erase(child, old);
    it->second = s;
    Insert(child, s);
}

const std::vector<TControl*>& TControlIndex::At(int x, int y) const
{
    // One buffer serves all calls, so a second At overwrites the result of the first.
    FFound.clear();
    auto it = FCells.find(Key(CellOf(x), CellOf(y)));
    if (it != FCells.end())
        FFound.insert(FFound.end(), it->second.begin(), it->second.end());
    FFound.insert(FFound.end(), FWide.begin(), FWide.end());
    return FFound;
}

bool TControlIndex::In(int left, int top, int width, int height, std::vector<TControl*>& out) const
{
    if (width <= 0 || height <= 0)
        return true;
    const std::int32_t x0 = CellOf(left), y0 = CellOf(top);
    const std::int32_t x1 = CellOf(std::int64_t(left) + width - 1), y1 = CellOf(std::int64_t(top) + height - 1);
    const std::int64_t cells = std::int64_t(x1 - x0 + 1) * std::int64_t(y1 - y0 + 1);
    // Decided before out is touched, so a caller told false can walk the children with its list
    // unchanged.
    if (cells > std::int64_t(FCells.size()) || cells > std::int64_t(FSpans.size()))
        return false;
    for (std::int32_t cy = y0; cy <= y1; ++cy)
        for (std::int32_t cx = x0; cx <= x1; ++cx)
            if (auto it = FCells.find(Key(cx, cy)); it != FCells.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
    out.insert(out.end(), FWide.begin(), FWide.end());
    return true;
}

} // namespace qlx
