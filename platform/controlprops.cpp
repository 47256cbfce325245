// The published entries of TControl, which each control class picks from for its own table.
#include "controls.h"
#include "formstream.h"
#include "menus.h"

namespace qlx {

namespace control_props {
// A control's place and size are always stored, as a form designer writes them.
TPropInfo Left() { return AlwaysStored(Published("Left", &TControl::Left, &TControl::SetLeft)); }
TPropInfo Top() { return AlwaysStored(Published("Top", &TControl::Top, &TControl::SetTop)); }
TPropInfo Width() { return AlwaysStored(Published("Width", &TControl::Width, &TControl::SetWidth)); }
TPropInfo Height() { return AlwaysStored(Published("Height", &TControl::Height, &TControl::SetHeight)); }
TPropInfo Caption() { return Published("Caption", &TControl::Caption, &TControl::SetCaption); }
// A colour, font or hint setting taken from the parent is the parent's to store.
TPropInfo Color()
{
    return StoredWhen<TControl>(PublishedColor("Color", &TControl::Color, &TControl::SetColor),
                                [](const TControl* c) { return !c->ParentColor(); });
}
// There is no setter: the object belongs to the control, and its limits are published by
// TSizeConstraints itself. Reading the property creates the object if it was not there yet.
TPropInfo Constraints() { return Published("Constraints", &TControl::Constraints); }
TPropInfo DragMode()
{
    // With dmAutomatic a left press starts a drag at once, and the control gets neither MouseDown
    // nor a click from it.
    return PublishedEnum<TControl, TDragMode>("DragMode", {{"dmManual", dmManual}, {"dmAutomatic", dmAutomatic}},
                                              &TControl::DragMode, &TControl::SetDragMode);
}
TPropInfo Enabled() { return Published("Enabled", &TControl::Enabled, &TControl::SetEnabled); }
TPropInfo Font()
{
    // Storing an inherited font would do harm on loading: a change to the font object clears
    // ParentFont, and the control would stop following its parent.
    return StoredWhen<TControl>(Published("Font", &TControl::Font), [](const TControl* c) { return !c->ParentFont(); });
}
TPropInfo Hint() { return Published("Hint", &TControl::Hint, &TControl::SetHint); }
// Set to true before the control has a parent, this just records the wish; InsertControl fetches
// the colour once there is one.
TPropInfo ParentColor() { return Published("ParentColor", &TControl::ParentColor, &TControl::SetParentColor); }
// Turning this off first makes the control's own font from the parent's, so its look does not
// change at that moment.
TPropInfo ParentFont() { return Published("ParentFont", &TControl::ParentFont, &TControl::SetParentFont); }
TPropInfo ParentShowHint() { return Published("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint); }
TPropInfo ShowHint()
{
    // SetShowHint clears ParentShowHint even when the value stays the same, so an inherited value
    // must stay out of the stored form or loading it would cut the link to the parent.
    return StoredWhen<TControl>(Published("ShowHint", &TControl::ShowHint, &TControl::SetShowHint),
                                [](const TControl* c) { return !c->ParentShowHint(); });
}
TPropInfo Visible() { return Published("Visible", &TControl::Visible, &TControl::SetVisible); }
TPropInfo OnClick() { return PublishedEvent("OnClick", &TControl::OnClick, &TControl::SetOnClick); }
TPropInfo OnDblClick() { return PublishedEvent("OnDblClick", &TControl::OnDblClick, &TControl::SetOnDblClick); }
TPropInfo OnStartDrag() { return PublishedEvent("OnStartDrag", &TControl::OnStartDrag, &TControl::SetOnStartDrag); }
TPropInfo OnEndDrag() { return PublishedEvent("OnEndDrag", &TControl::OnEndDrag, &TControl::SetOnEndDrag); }
// Tag comes from TComponent; it is listed here so that control tables can pick it like the others.
TPropInfo Tag() { return Published("Tag", &TComponent::Tag, &TComponent::SetTag); }

namespace {
// A cursor is stored by its name, or as a number when it has none.
TPropInfo CursorProperty(String name, TCursor (TControl::*get)() const, void (TControl::*set)(TCursor))
{
    // The getter and setter are captured as member pointers, so one body serves both Cursor and
    // DragCursor. The kind is Enum although a plain number is accepted too.
    TPropInfo info{name, TPropKind::Enum,
            [get](const TPersistent* o) {
                // The cast is unchecked: this entry may stand only in the tables of classes
                // derived from TControl.
                TCursor value = (static_cast<const TControl*>(o)->*get)();
                for (auto& [n, c] : CursorNames())
                    if (c == value)
                        return TPropValue(String(n));
                return TPropValue(std::int64_t(value));
            },
            [get, set, name](TPersistent* o, const TFormValue& v, TReader&) {
                auto* control = static_cast<TControl*>(o);
                // An identifier must match a name in CursorNames. One that matches none must not
                // reach the number branch below, so this path counts on InvalidValue not
                // returning.
                if (v.Type == TValueType::vaIdent) {
                    for (auto& [n, c] : CursorNames())
                        if (v.Text == n)
                            return (control->*set)(c);
                    published_detail::InvalidValue(name);
                }
                auto n = published_detail::IntegerOf(v, name);
                // Tested before the cast to TCursor, so that narrowing cannot turn a large number
                // into some other cursor. The limits are those of CheckCursor in the setters:
                // 32767 passes and 32768 is refused, here with the property's name.
                if (n < -32768 || n > 32767)
                    published_detail::InvalidValue(name);
                (control->*set)(TCursor(n));
            }};
    // Members offers the named cursors for choosing; numbered ones remain valid values without
    // being listed.
    for (auto& entry : CursorNames())
        info.Members.push_back(entry.first);
    return info;
}
} // namespace

TPropInfo Cursor() { return CursorProperty("Cursor", &TControl::Cursor, &TControl::SetCursor); }
TPropInfo DragCursor() { return CursorProperty("DragCursor", &TControl::DragCursor, &TControl::SetDragCursor); }
TPropInfo HelpType()
{
    // This has to be stored in its own right, because SetHelpKeyword and SetHelpContext leave the
    // type alone while the control is loading. The order of the three entries in a form therefore
    // does not matter.
    return PublishedEnum<TControl, THelpType>("HelpType", {{"htKeyword", htKeyword}, {"htContext", htContext}},
                                              &TControl::HelpType, &TControl::SetHelpType);
}
TPropInfo HelpKeyword() { return Published("HelpKeyword", &TControl::HelpKeyword, &TControl::SetHelpKeyword); }
TPropInfo HelpContext() { return Published("HelpContext", &TControl::HelpContext, &TControl::SetHelpContext); }
TPropInfo Align()
{
    return PublishedEnum<TControl, TAlign>("Align", {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom},
                                                     {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient},
                                                     {"alCustom", alCustom}},
                                           &TControl::Align, &TControl::SetAlign);
}
TPropInfo Anchors()
{
    // The names come without values, unlike in the enum tables, so their order is what ties them
    // to the flags of TAnchors. Reordering them would change the meaning of stored forms.
    return PublishedSet<TControl, TAnchors>("Anchors", {"akLeft", "akTop", "akRight", "akBottom"}, &TControl::Anchors,
                                            &TControl::SetAnchors);
}
TPropInfo DragKind()
{
    return PublishedEnum<TControl, TDragKind>("DragKind", {{"dkDrag", dkDrag}, {"dkDock", dkDock}}, &TControl::DragKind,
                                              &TControl::SetDragKind);
}
// The menu is a separate component that the control does not own. SetPopupMenu asks to be told of
// its end, and Notification then clears the pointer.
TPropInfo PopupMenu() { return PublishedRef("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu); }
TPropInfo OnContextPopup() { return PublishedEvent("OnContextPopup", &TControl::OnContextPopup, &TControl::SetOnContextPopup); }
TPropInfo OnDragDrop() { return PublishedEvent("OnDragDrop", &TControl::OnDragDrop, &TControl::SetOnDragDrop); }
TPropInfo OnDragOver() { return PublishedEvent("OnDragOver", &TControl::OnDragOver, &TControl::SetOnDragOver); }
TPropInfo OnEndDock() { return PublishedEvent("OnEndDock", &TControl::OnEndDock, &TControl::SetOnEndDock); }
TPropInfo OnMouseDown() { return PublishedEvent("OnMouseDown", &TControl::OnMouseDown, &TControl::SetOnMouseDown); }
TPropInfo OnMouseMove() { return PublishedEvent("OnMouseMove", &TControl::OnMouseMove, &TControl::SetOnMouseMove); }
TPropInfo OnMouseUp() { return PublishedEvent("OnMouseUp", &TControl::OnMouseUp, &TControl::SetOnMouseUp); }
TPropInfo OnStartDock() { return PublishedEvent("OnStartDock", &TControl::OnStartDock, &TControl::SetOnStartDock); }
// The accessors belong to TWinControl, so this entry fits only the tables of windowed classes.
TPropInfo DockSite() { return Published("DockSite", &TWinControl::DockSite, &TWinControl::SetDockSite); }
// The setter throws ERangeError for values below -1 or above MaxTabOrder.
TPropInfo TabOrder() { return Published("TabOrder", &TControl::TabOrder, &TControl::SetTabOrder); }
// For a control backed by a plain Qt widget the setter also changes the widget's focus policy, so
// the Tab key obeys the property there as well.
TPropInfo TabStop() { return Published("TabStop", &TControl::TabStop, &TControl::SetTabStop); }
} // namespace control_props

} // namespace qlx
