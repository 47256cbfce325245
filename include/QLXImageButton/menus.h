// Menus: items with captions, check marks and click events, and the popup menu a right click opens.
#pragma once

#include "qlxglobal.h"

#include "controls.h"

#include <memory>
#include <vector>

namespace QLX_EXPORT qlx {

struct TPopupMenuImpl;

class TMenuItem : public TComponent {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    // "-" makes the item a separator line.
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value) { FCaption = value; }
    bool IsLine() const { return FCaption == "-"; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool value) { FChecked = value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    void SetOnClick(TNotifyEvent value) { FOnClick = std::move(value); }
    const TNotifyEvent& OnClick() const { return FOnClick; }

    // Sub-items, in menu order; an item with sub-items opens a submenu.
    int Count() const { return int(FItems.size()); }
    TMenuItem* Items(int index) const { return FItems.at(std::size_t(index)); }
    TMenuItem* Parent() const { return FParent; }
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);

    virtual void Click();
    void SetParentComponent(TComponent* parent) override;
    std::vector<TComponent*> GetChildren() const override;

private:
    String FCaption;
    bool FChecked = false, FEnabled = true, FVisible = true;
    TNotifyEvent FOnClick;
    TMenuItem* FParent = nullptr;
    std::vector<TMenuItem*> FItems;
};

class TMenu : public TComponent {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TMenu(TComponent* owner);
    ~TMenu() override;
    // The invisible root item whose sub-items are the menu.
    TMenuItem* Items() const { return FItems.get(); }
    std::vector<TComponent*> GetChildren() const override;
    // Where a designer shows the component on its form; no effect at run time.
    int DesignLeft() const { return FDesignLeft; }
    void SetDesignLeft(int value) { FDesignLeft = value; }
    int DesignTop() const { return FDesignTop; }
    void SetDesignTop(int value) { FDesignTop = value; }

private:
    std::unique_ptr<TMenuItem> FItems;
    int FDesignLeft = 0, FDesignTop = 0;
};

class TPopupMenu : public TMenu {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    // Opens the menu with its top-left corner at (x, y) on the screen and returns at once;
    // a chosen item's OnClick runs from the event loop.
    virtual void Popup(int x, int y);
    // Closes the menu if it is open.
    void CloseMenu();
    bool IsOpen() const;
    // The control whose right click opened the menu.
    TComponent* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent* value) { FPopupComponent = value; }
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool value) { FAutoPopup = value; }
    void SetOnPopup(TNotifyEvent value) { FOnPopup = std::move(value); }
    const TNotifyEvent& OnPopup() const { return FOnPopup; }

protected:
    void Notification(TComponent* component, bool inserting) override;

private:
    std::unique_ptr<TPopupMenuImpl> FImpl;
    TComponent* FPopupComponent = nullptr;
    bool FAutoPopup = true;
    TNotifyEvent FOnPopup;
};

} // namespace qlx
