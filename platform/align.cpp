// Alignment and anchors: where a windowed control puts its children as its size changes.
#include "controls.h"

#include <algorithm>

namespace qlx {

void TControl::SetAlign(TAlign value)
{
    if (value == FAlign)
        return;
    FAlign = value;
    if (FParent)
        FParent->AlignControls();
}

// Bits other than the four edges are masked off. The distances are taken afresh, so new anchors
// hold from the present place.
void TControl::SetAnchors(TAnchors value)
{
    FAnchors = value & (akLeft | akTop | akRight | akBottom);
    RememberAnchorPlace();
}

void TControl::RememberAnchorPlace()
{
    if (!FParent)
        return;
    // The gaps to all four edges are kept along with the size, so the old parent size can be added
    // up again. Without a parent nothing is recorded.
    FAnchorPlace = {FLeft, FTop, FParent->ClientWidth() - (FLeft + FWidth), FParent->ClientHeight() - (FTop + FHeight),
                    FWidth, FHeight, true};
}

void TWinControl::BoundsChanged() { AlignControls(); }

void TWinControl::Loaded()
{
    TControl::Loaded();
    AlignControls();
}

void TWinControl::EnableAlign()
{
    // Calls nest: only the one that brings the count to zero aligns, and a surplus call does
    // nothing.
    if (FAlignDisabled == 0 || --FAlignDisabled > 0)
        return;
    // Places given while aligning was off become the ones to keep; otherwise AlignControls would
    // put the controls back by their older distances.
    for (auto* c : FControls)
        c->RememberAnchorPlace();
    AlignControls();
}

namespace {
// Where an anchored control goes along one axis: near edge, far edge, both (it stretches) or
// neither (it keeps its place in proportion to the middle).
void AnchorAxis(bool nearEdge, bool farEdge, int placeNear, int placeFar, int size, int parentSize, int& pos, int& length)
{
    int oldParent = placeNear + size + placeFar;
    length = size;
    if (nearEdge && farEdge) {
        pos = placeNear;
        length = std::max(0, parentSize - placeNear - placeFar);
    } else if (farEdge) {
        pos = parentSize - placeFar - size;
    } else if (nearEdge) {
        pos = placeNear;
    } else {
        // Half the parent's growth goes before the control: near 10, size 20 and far 70 make an
        // old parent of 100, so at 140 the position is 10 + 20 = 30.
        pos = placeNear + (parentSize - oldParent) / 2;
    }
}
} // namespace

void TWinControl::AlignControls()
{
    // A call that comes back here while the children are being moved returns at once, so the loops
    // below are not nested.
    if (FAligning || FAlignDisabled || IsLoading())
        return;
    FAligning = true;
    try {
        int width = ClientWidth(), height = ClientHeight();
        for (auto* c : FControls) {
            // Aligned controls are placed further down, and those held only at left and top do not
            // move with the parent's size.
            if (c->FAlign != alNone || !c->FAnchorPlace.Known || c->FAnchors == (akLeft | akTop))
                continue;
            auto& p = c->FAnchorPlace;
            int left, top, w, h;
            AnchorAxis(c->FAnchors & akLeft, c->FAnchors & akRight, p.Left, p.Right, p.Width, width, left, w);
            AnchorAxis(c->FAnchors & akTop, c->FAnchors & akBottom, p.Top, p.Bottom, p.Height, height, top, h);
            c->SetBounds(left, top, w, h);
        }
        // The rectangle still free; each aligned control cuts its strip off it. In 200 by 100, a
        // top of height 20 and then a left of width 50 leave the client 150 by 80 at (50, 20).
        int l = 0, t = 0, r = width, b = height;
        for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
            std::vector<TControl*> list;
            for (auto* c : FControls)
                if (c->FAlign == kind && (c->Visible() || IsDesigning()))
                    list.push_back(c);
            // Those nearer their edge go first, equals in creation order.
            std::stable_sort(list.begin(), list.end(), [kind](TControl* x, TControl* y) {
                switch (kind) {
                case alTop: return x->Top() < y->Top();
                case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
                case alLeft: return x->Left() < y->Left();
                case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
                default: return false;
                }
            });
            for (auto* c : list) {
                switch (kind) {
                case alTop: c->SetBounds(l, t, r - l, c->Height()); t += c->Height(); break;
                case alBottom: c->SetBounds(l, b - c->Height(), r - l, c->Height()); b -= c->Height(); break;
                case alLeft: c->SetBounds(l, t, c->Width(), b - t); l += c->Width(); break;
                case alRight: c->SetBounds(r - c->Width(), t, c->Width(), b - t); r -= c->Width(); break;
                // Nothing is cut off here, so several alClient controls get the same rectangle.
                default: c->SetBounds(l, t, std::max(0, r - l), std::max(0, b - t)); break;
                }
                // Strips larger than the space left must not push the near edges past the far
                // ones.
                t = std::min(t, b);
                l = std::min(l, r);
            }
        }
    } catch (...) {
        // Left set, the flag would turn every later alignment of this control into a no-op.
        FAligning = false;
        throw;
    }
    FAligning = false;
}

} // namespace qlx
