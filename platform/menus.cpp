#include "menus.h"
#include "controls_p.h"
#include "pointer.h"
#include "qtapp.h"
#include "graphics_p.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace qlx {

struct TPopupMenuImpl {
    QPointer<QMenu> Menu; // the open menu, deleted once it closes
};

// Descriptions may name the menu classes without the form declaring a field of them.
extern const bool gMenuClassesRegistered =
    registry_detail::RegisterLibraryClasses({TMenuItem::StaticClass(), TPopupMenu::StaticClass()});

// ---- TMenuItem -------------------------------------------------------------------------------

TClass TMenuItem::StaticClass()
{
    using T = TMenuItem;
    static const TClassInfo info{"TMenuItem", TComponent::StaticClass(), Creator<T>(),
        PublishedTable<TPropInfo>({Published("Caption", &T::Caption, &T::SetCaption),
         Published("Checked", &T::Checked, &T::SetChecked),
         Published("Enabled", &T::Enabled, &T::SetEnabled),
         Published("Visible", &T::Visible, &T::SetVisible),
         PublishedEvent("OnClick", &T::OnClick, &T::SetOnClick)})};
    return &info;
}
TClass TMenuItem::ClassType() const { return StaticClass(); }

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Unlinks both ways and frees no child: Remove takes this item out of its parent's list, and the
// children, left without a parent, won't call back into a destroyed one.
TMenuItem::~TMenuItem()
{
    if (FParent)
        FParent->Remove(this);
    for (auto* item : FItems)
        item->FParent = nullptr;
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!item)
        throw EInvalidOperation("Cannot add a nil menu item");
    // Walks from this item up to the root. With B inside A, B.Add(A) checks B, then meets A and
    // raises; adding an item to itself fails on the first step. Nothing has been moved by then, so
    // a refused Add leaves the tree as it was.
    for (TMenuItem* p = this; p; p = p->FParent)
        if (p == item)
            throw EInvalidOperation("A menu item cannot contain itself");
    // An item sits in one list at a time. Adding it again to the same parent moves it to the end.
    if (item->FParent)
        item->FParent->Remove(item);
    FItems.push_back(item);
    item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* item)
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it == FItems.end())
        return;
    FItems.erase(it);
    item->FParent = nullptr;
}

void TMenuItem::Click()
{
    if (FEnabled && FOnClick)
        FOnClick(this);
}

void TMenuItem::SetParentComponent(TComponent* parent)
{
    // A menu stands for its root item here, matching TMenu::GetChildren, which lists the root's
    // children and not the root. A null parent changes nothing.
    if (auto* menu = dynamic_cast<TMenu*>(parent))
        menu->Items()->Add(this);
    else if (auto* item = dynamic_cast<TMenuItem*>(parent))
        item->Add(this);
    else if (parent)
        throw EReadError("A menu item can only be stored in a menu or another menu item");
}

std::vector<TComponent*> TMenuItem::GetChildren() const { return {FItems.begin(), FItems.end()}; }

// ---- TMenu, TPopupMenu -----------------------------------------------------------------------

TClass TMenu::StaticClass()
{
    static const TClassInfo info{"TMenu", TComponent::StaticClass(), {},
        PublishedTable<TPropInfo>({Published("Left", &TMenu::DesignLeft, &TMenu::SetDesignLeft),
         Published("Top", &TMenu::DesignTop, &TMenu::SetDesignTop)})};
    return &info;
}
TClass TMenu::ClassType() const { return StaticClass(); }

TMenu::TMenu(TComponent* owner) : TComponent(owner), FItems(std::make_unique<TMenuItem>(nullptr)) {}
TMenu::~TMenu() = default;

std::vector<TComponent*> TMenu::GetChildren() const { return FItems->GetChildren(); }

TClass TPopupMenu::StaticClass()
{
    using T = TPopupMenu;
    static const TClassInfo info{"TPopupMenu", TMenu::StaticClass(), Creator<T>(),
        PublishedTable<TPropInfo>({Published("AutoPopup", &T::AutoPopup, &T::SetAutoPopup),
         PublishedEvent("OnPopup", &T::OnPopup, &T::SetOnPopup)})};
    return &info;
}
TClass TPopupMenu::ClassType() const { return StaticClass(); }

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner), FImpl(std::make_unique<TPopupMenuImpl>()) {}

// The open menu's actions hold a pointer to the root item, which the base class destroys after
// this body.
TPopupMenu::~TPopupMenu() { CloseMenu(); }

void TPopupMenu::Notification(TComponent* component, bool inserting)
{
    TMenu::Notification(component, inserting);
    if (!inserting && component == FPopupComponent)
        FPopupComponent = nullptr;
}

namespace {
// While an item's handler runs, Qt is inside the menu's own event handling.
int gItemClickDepth = 0;

// Searches depth first and compares addresses without reading through item, so a pointer to a
// freed item may be passed.
bool Contains(const TMenuItem* parent, const TMenuItem* item)
{
    for (int i = 0; i < parent->Count(); ++i)
        if (parent->Items(i) == item || Contains(parent->Items(i), item))
            return true;
    return false;
}

// Recurses with parent changing and root staying the same, as a click searches the whole tree. A
// hidden item takes its submenu with it.
void FillMenu(QMenu* menu, const TMenuItem* parent, const TMenuItem* root)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (!item->Visible())
            continue;
        if (item->IsLine()) {
            menu->addSeparator();
            continue;
        }
        QAction* action;
        // An item with children opens a submenu and gets no click handler.
        if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(ToQString(item->Caption()));
            FillMenu(sub, item, root);
            action = sub->menuAction();
        } else {
            action = menu->addAction(ToQString(item->Caption()));
            // The item may have been freed while the menu was open: it must still be in the menu.
            QObject::connect(action, &QAction::triggered, action, [item, root] {
                ++gItemClickDepth;
                Guarded([item, root] {
                    if (Contains(root, item))
                        item->Click();
                });
                --gItemClickDepth;
            });
        }
        action->setEnabled(item->Enabled());
        // Qt toggles a checkable action when it is chosen, but the item's own Checked is not
        // written here; the next popup reads it again.
        if (item->Checked()) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        action->setObjectName(ToQString(item->Name()));
    }
}
} // namespace

namespace {
// The window of the control the menu opens for, or of the form that owns it, or the pointer's.
QWindow* WindowFor(const TPopupMenu* menu)
{
    for (TComponent* c : {menu->PopupComponent(), menu->Owner()}) {
        auto* control = dynamic_cast<TControl*>(c);
        TWinControl* w = control ? dynamic_cast<TWinControl*>(control) : nullptr;
        if (control && !w)
            w = control->Parent();
        for (; w; w = w->Parent())
            if (QWidget* widget = WidgetOf(w))
                return widget->window()->windowHandle();
    }
    return Pointer().Window();
}
} // namespace

void TPopupMenu::Popup(int x, int y)
{
    CloseMenu();
    EnsureQtApplication();
    if (FOnPopup) {
        // The handler may free the menu, and its own closure with it.
        TNotifyEvent onPopup = FOnPopup;
        TComponentGuard guard(this);
        onPopup(this);
        if (guard.Freed())
            return;
    }
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(ToQString(Name()));
    FillMenu(menu, Items(), Items());
    FImpl->Menu = menu;
    // Where the window system places a menu against a window of the program's (Wayland), that is
    // the window of the control it opens for; Qt would pick the one that last had input. Not a
    // widget parent: a handler may free that window while Qt is inside the menu.
    if (QWindow* window = WindowFor(this)) {
        menu->winId();
        menu->windowHandle()->setTransientParent(window);
    }
    menu->popup(QPoint(x, y));
    ShutdownAfterQtUse();
}

void TPopupMenu::CloseMenu()
{
    if (QMenu* menu = FImpl->Menu) {
        // Cleared first, so a nested call during close finds no menu and does nothing.
        FImpl->Menu = nullptr;
        menu->close();
        // An item's handler that frees the menu (or its form) must leave Qt a menu to return to.
        if (gItemClickDepth > 0)
            menu->deleteLater();
        else
            delete menu;
    }
}

// A closed menu may await its deferred deletion, so a pointer that is still set is not enough.
bool TPopupMenu::IsOpen() const { return FImpl->Menu && FImpl->Menu->isVisible(); }

} // namespace qlx
