#include "accessibility.h"
#include "accessibility_p.h"
#include "controls.h"
#include "forms.h"
#include "controlsurface.h"
#include "graphics_p.h"
#include "qtapp.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace qlx {

String AccessibleNameFor(const String& hint, const String& caption, const String& componentName)
{
    if (!hint.empty())
        return hint;
    // "&" marks an accelerator and is not read out; "&&" is one "&".
    String text;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    return text.empty() ? componentName : text;
}

namespace {

// What the pointer could operate now: shown, enabled, not in a designer, in a window that no
// modal box blocks. An action offers itself and runs only then, as a click could.
bool Operable(const TControl* c, QWidget* host)
{
    if (!c || !host || c->IsDesigning() || !c->Enabled() || !c->Visible() || ModalBoxShowing())
        return false;
    if (!host->isVisible() || !host->isEnabled())
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    return !modal || modal == host->window();
}

// A windowless control as assistive technology sees it. Qt's cache owns it; it lives until the
// control goes (ForgetAccessible) or Qt's accessibility goes with the application.
class TWindowlessAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TWindowlessAccessible(TControl* control, unsigned serial) : FControl(control), FSerial(serial) {}

    TControl* Control() const { return FControl; }
    unsigned Serial() const { return FSerial; }
    void Detach() { FControl = nullptr; }

    QWidget* HostWidget() const
    {
        TWinControl* parent = FControl ? FControl->Parent() : nullptr;
        return parent ? ImplOf(parent).Widget : nullptr;
    }

    bool isValid() const override { return HostWidget() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QWidget* host = HostWidget();
        return host ? host->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(HostWidget()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!FControl)
            return {};
        switch (t) {
        case QAccessible::Name: return ToQString(FControl->AccessibleName());
        case QAccessible::Description: return ToQString(FControl->Hint());
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        QWidget* host = HostWidget();
        if (!host)
            return {};
        return QRect(host->mapToGlobal(QPoint(FControl->Left(), FControl->Top())),
                     QSize(FControl->Width(), FControl->Height()));
    }

    QAccessible::Role role() const override
    {
        switch (FControl ? FControl->AccessibleRole() : TAccessibleRole::Client) {
        case TAccessibleRole::StaticText: return QAccessible::StaticText;
        case TAccessibleRole::PushButton: return QAccessible::Button;
        case TAccessibleRole::CheckBox: return QAccessible::CheckBox;
        default: return QAccessible::Client;
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        QWidget* host = HostWidget();
        if (!host)
            return s;
        s.disabled = !FControl->Enabled() || !host->isEnabled();
        s.invisible = !FControl->Showing() || !host->isVisible();
        TAccessibleStates own = FControl->AccessibleStates();
        s.checkable = (own & asCheckable) != 0;
        s.checked = (own & asChecked) != 0;
        s.pressed = (own & asPressed) != 0;
        s.focusable = (own & asFocusable) != 0;
        s.focused = (own & asFocused) != 0;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface && !RoleAction().isEmpty())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // The action of a button is a completed left click: Click, which toggles a check-box
    // button and then runs the OnClick handler. None while the pointer could not click it, so
    // a client's request is refused.
    QString ActionName() const { return Operable(FControl, HostWidget()) && !FPending ? RoleAction() : QString(); }
    QString RoleAction() const
    {
        switch (FControl ? FControl->AccessibleRole() : TAccessibleRole::Client) {
        case TAccessibleRole::PushButton: return pressAction();
        case TAccessibleRole::CheckBox: return toggleAction();
        default: return {};
        }
    }
    QStringList actionNames() const override
    {
        QString name = ActionName();
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override;

private:
    TControl* FControl;
    unsigned FSerial;
    bool FPending = false; // a click asked for and not yet run: a second would stack on it
};

struct TRegistry {
    std::unordered_map<TControl*, TWindowlessAccessible*> Interfaces;
    unsigned NextSerial = 0;
};
// Never destroyed: controls still go while static objects are torn down at exit.
TRegistry& Registry() { static auto* r = new TRegistry; return *r; }

TWindowlessAccessible* ExistingInterface(TControl* control)
{
    auto& map = Registry().Interfaces;
    auto it = map.find(control);
    return it == map.end() ? nullptr : it->second;
}

TWindowlessAccessible* InterfaceOf(TControl* control)
{
    if (TWindowlessAccessible* existing = ExistingInterface(control))
        return existing;
    auto* iface = new TWindowlessAccessible(control, ++Registry().NextSerial);
    QAccessible::registerAccessibleInterface(iface);
    Registry().Interfaces.emplace(control, iface);
    return iface;
}

void TWindowlessAccessible::doAction(const QString& name)
{
    QWidget* host = HostWidget();
    if (!host || name.isEmpty() || name != ActionName())
        return;
    // Later, from the event loop: the click may open a modal box, and the caller (the desktop's
    // accessibility service, waiting for a reply) must not wait for that box to close.
    TControl* control = FControl;
    unsigned serial = FSerial;
    FPending = true;
    QTimer::singleShot(0, host, [control, serial] {
        TWindowlessAccessible* iface = ExistingInterface(control);
        if (!iface || iface->Serial() != serial)
            return;
        iface->FPending = false;
        if (Operable(control, iface->HostWidget()))
            Guarded([control] { control->Click(); });
    });
}

// A screen reader speaks what the last focus event names. When a window takes the focus for a
// windowless control, Qt names the window right after the control hears of it; the control's
// event comes after that, from the event loop, if it still has the focus then.
void AnnounceFocus(TWindowlessAccessible* iface)
{
    QWidget* host = iface->HostWidget();
    if (!host)
        return;
    TControl* control = iface->Control();
    unsigned serial = iface->Serial();
    QTimer::singleShot(0, host, [control, serial] {
        TWindowlessAccessible* now = ExistingInterface(control);
        if (!now || now->Serial() != serial || !(control->AccessibleStates() & asFocused) || !QAccessible::isActive())
            return;
        QAccessibleEvent e(now, QAccessible::Focus);
        QAccessible::updateAccessibility(&e);
    });
}

// Qt's interface for a widget, or null. Qt's cache forgets a widget's interface when the widget's
// destroyed signal reaches it; should someone have cut that connection, the cache hands a new
// widget at the same address the dead one's interface. Such a leftover is not handed on.
QAccessibleInterface* InterfaceOfWidget(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface && iface->object() == w ? iface : nullptr;
}

// A surface that holds windowless controls: its children are all its controls in their order
// (windowless ones through the interfaces above, windowed ones as Qt describes them), then any
// other widget on it.
class THostAccessible : public QAccessibleWidget {
public:
    explicit THostAccessible(TControlSurface* host) : QAccessibleWidget(host, QAccessible::Client) {}

    QAccessible::Role role() const override { return widget()->isWindow() ? QAccessible::Window : QAccessible::Client; }

    std::vector<QAccessibleInterface*> Children() const
    {
        std::vector<QAccessibleInterface*> out;
        auto* host = static_cast<TControlSurface*>(widget());
        TWinControl* control = host->Control();
        std::vector<const QWidget*> listed;
        for (int i = 0; i < control->ControlCount(); ++i) {
            TControl* c = control->Controls(i);
            if (auto* windowed = dynamic_cast<TWinControl*>(c)) {
                QWidget* w = ImplOf(windowed).Widget;
                if (!w || w->parentWidget() != host || w->isWindow())
                    continue;
                if (QAccessibleInterface* iface = InterfaceOfWidget(w)) {
                    out.push_back(iface);
                    listed.push_back(w);
                }
            } else {
                out.push_back(InterfaceOf(c));
            }
        }
        for (QObject* o : host->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || std::find(listed.begin(), listed.end(), w) != listed.end())
                continue;
            if (QAccessibleInterface* iface = InterfaceOfWidget(w))
                out.push_back(iface);
        }
        return out;
    }

    int childCount() const override { return int(Children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        auto all = Children();
        return index >= 0 && std::size_t(index) < all.size() ? all[std::size_t(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        auto all = Children();
        auto it = std::find(all.begin(), all.end(), child);
        return it == all.end() ? -1 : int(it - all.begin());
    }
    // Where the window holds the focus for a windowless control, that control has it.
    QAccessibleInterface* focusChild() const override
    {
        auto* host = static_cast<TControlSurface*>(widget());
        if (host->hasFocus() && host->FocusedWindowless())
            return InterfaceOf(host->FocusedWindowless());
        return QAccessibleWidget::focusChild();
    }
    // Windowed children lie above every windowless one; among those a later one is on top.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        auto all = Children();
        QAccessibleInterface* windowless = nullptr;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            QAccessibleInterface* c = *it;
            if (!c->isValid() || c->state().invisible || !c->rect().contains(x, y))
                continue;
            if (c->object())
                return c;
            if (!windowless)
                windowless = c;
        }
        return windowless;
    }
};

QAccessibleInterface* HostFactory(const QString& className, QObject* object)
{
    // The host widgets have no meta object of their own: they are asked for as plain widgets.
    if (className != QLatin1String("QWidget"))
        return nullptr;
    auto* host = dynamic_cast<TControlSurface*>(object);
    return host ? new THostAccessible(host) : nullptr;
}

// A windowed control's widget is named after the control's hint or component name, unless
// someone has given the widget a name of its own.
constexpr const char* NameSetByLibrary = "qlxAccessibleName";

void NameWidget(TWinControl* control)
{
    QWidget* w = ImplOf(control).Widget;
    if (!w || dynamic_cast<TForm*>(control))
        return; // a form is known by its caption, its window's title
    QString ours = w->property(NameSetByLibrary).toString();
    if (!w->accessibleName().isEmpty() && w->accessibleName() != ours)
        return;
    QString name = ToQString(control->Hint().empty() ? control->Name() : control->Hint());
    w->setProperty(NameSetByLibrary, name);
    w->setAccessibleName(name);
    w->setAccessibleDescription(ToQString(control->Hint()));
}

} // namespace

void InstallAccessibility()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(&HostFactory);
        installed = true;
    }
}

void ForgetAccessible(TControl* control)
{
    TWindowlessAccessible* iface = ExistingInterface(control);
    if (!iface)
        return;
    if (QAccessible::isActive() && iface->isValid()) {
        QAccessibleEvent gone(iface, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
    }
    Registry().Interfaces.erase(control);
    iface->Detach();
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void TControl::AccessibleChanged(TAccessibleChange change)
{
    if (auto* windowed = dynamic_cast<TWinControl*>(this)) {
        // Qt's own interfaces report the widget's states; only the name is the library's.
        if (change == TAccessibleChange::Name || change == TAccessibleChange::Description)
            NameWidget(windowed);
        return;
    }
    if (IsLoading() || !Parent() || !WidgetOf(Parent()) || !QAccessible::isActive())
        return;
    QAccessibleInterface* iface = InterfaceOf(this);
    QAccessible::State changed;
    switch (change) {
    case TAccessibleChange::Name: {
        QAccessibleEvent e(iface, QAccessible::NameChanged);
        return QAccessible::updateAccessibility(&e);
    }
    case TAccessibleChange::Description: {
        QAccessibleEvent e(iface, QAccessible::DescriptionChanged);
        return QAccessible::updateAccessibility(&e);
    }
    case TAccessibleChange::Inserted: {
        QAccessibleEvent e(iface, QAccessible::ObjectCreated);
        return QAccessible::updateAccessibility(&e);
    }
    case TAccessibleChange::Visible: {
        QAccessibleEvent e(iface, Visible() ? QAccessible::ObjectShow : QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&e);
        changed.invisible = true;
        break;
    }
    case TAccessibleChange::Focused: {
        changed.focused = true;
        QAccessibleStateChangeEvent e(iface, changed);
        QAccessible::updateAccessibility(&e);
        if (AccessibleStates() & asFocused)
            AnnounceFocus(InterfaceOf(this));
        return;
    }
    case TAccessibleChange::Enabled: changed.disabled = true; break;
    case TAccessibleChange::Checked: changed.checked = true; break;
    case TAccessibleChange::Pressed: changed.pressed = true; break;
    }
    QAccessibleStateChangeEvent e(iface, changed);
    QAccessible::updateAccessibility(&e);
}

} // namespace qlx
