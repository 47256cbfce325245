#include "forms.h"
#include "accessibility_p.h"
#include "forms_p.h"
#include "imagecodec.h"
#include "hints.h"
#include "controlsurface.h"
#include "pointer.h"
#include "qtapp.h"
#include "graphics_p.h"
#include "reader.h"
#include "resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qlx {

TApplication* Application = nullptr;

// A program linked with the static library keeps the units that register the standard classes,
// so a description may name them though the program's code names none.
extern const bool gStandardControlsRegistered, gMenuClassesRegistered;
[[gnu::used]] static const bool* const gLibraryClassUnits[] = {&gStandardControlsRegistered,
                                                              &gMenuClassesRegistered};

// ---- the application object's lifetime -------------------------------------------------------

namespace {

void ApplicationExceptionHandler(std::exception_ptr error)
{
    if (Application)
        Application->HandleException(error);
}

// What the upper units watch on every Qt application object.
void StartOnQt(QCoreApplication* app)
{
    InstallAccessibility();
    TPointer::InstallOn(app);
}

void ApplicationIdle()
{
    // The loop is idle, be it a nested one inside a handler: what is pending can be painted.
    TPaintAfterInputPause idle;
    if (Application)
        Application->DoMouseIdle();
}

String DefaultTitle()
{
    String name = program_invocation_short_name ? program_invocation_short_name : "";
    if (auto dot = name.rfind('.'); dot != String::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Widgets must go while Qt's application object is whole. When the library made that object it
// stays to the end of the process, and the application object goes, with every form it owns,
// after the entry function has returned (a static destructor would be too late). When the
// program made it, the forms go as it does; the application object itself has no Qt in it.
void ShutdownForms()
{
    if (!Application)
        return;
    if (LibraryOwnsQtApplication()) {
        delete Application;
        Application = nullptr;
    } else {
        Application->DestroyComponents();
        FreeHintWindow();
    }
}

// Without Qt there is nothing Qt-side to outlive, and the static destructor will do.
struct TPlatformLifetime {
    TPlatformLifetime() { Application = new TApplication(nullptr); }
    ~TPlatformLifetime()
    {
        delete Application;
        Application = nullptr;
    }
} gLifetime;

} // namespace

// ---- the error box ---------------------------------------------------------------------------

String ErrorBoxText(const String& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

// ---- TForm -----------------------------------------------------------------------------------

namespace {

bool FocusNextStop(TWinControl* form, bool forward, bool mayLeave, TControl* from);
bool FocusEndStop(TWinControl* form, bool first);
TControl* FocusedStop(TWinControl* form);

class TFormWindow : public TControlSurface {
public:
    TFormWindow(TForm* form) : TControlSurface(form, nullptr), FForm(form) {}
    // In a Qt host the form is one stop of the host's Tab chain: it watches the focus coming in.
    void SetHosted(bool hosted)
    {
        setFocusPolicy(hosted ? Qt::TabFocus : Qt::NoFocus);
        if (hosted)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
        FFocusInside = false;
    }
protected:
    // Shift+Tab from the host's next widget lands on the form's last windowed child, which Qt's
    // chain has before the image buttons: the focus goes on to the form's last stop instead.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn || !object->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(object);
        bool inside = w == this || isAncestorOf(w);
        bool cameBack = inside && !FFocusInside && w != this &&
                        static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason;
        FFocusInside = inside;
        if (cameBack)
            QMetaObject::invokeMethod(this, [this] { Guarded([this] { FocusEndStop(FForm, false); }); },
                                      Qt::QueuedConnection);
        return false;
    }
    void closeEvent(QCloseEvent* event) override
    {
        // The form decides; Qt must not hide or destroy the window behind its back.
        event->ignore();
        Guarded([&] { FForm->Close(); });
    }
    bool focusNextPrevChild(bool next) override
    {
        Guarded([&] { MoveFocus(next, FocusedStop(FForm)); });
        // One chain for every form: Qt's own would reach controls whose TabStop is off.
        return true;
    }
    // Disabled or hidden with the focus: on to the next stop, as Tab goes, or to none.
    void FocusGoesOnFrom(TControl* control) override
    {
        Guarded([&] { MoveFocus(true, control); });
        if (control == FocusedWindowless())
            FocusWindowless(nullptr, false);
    }
    void MoveFocus(bool next, TControl* from)
    {
        // In a Qt host, Tab past the form's last stop (Shift+Tab past its first) goes on to the
        // host's other widgets instead of round the form, and round it where there are none.
        bool mayLeave = !isWindow();
        if (!FocusNextStop(FForm, next, mayLeave, from) && mayLeave && !LeaveForm(next))
            FocusNextStop(FForm, next, false, from);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        TControlSurface::focusInEvent(event);
        // Tabbed onto from the host: on to the form's first stop, or its last going back.
        Qt::FocusReason reason = event->reason();
        if (isWindow() || FocusedWindowless() || (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason))
            return;
        bool next = reason == Qt::TabFocusReason, moved = false;
        Guarded([&] { moved = FocusEndStop(FForm, next); });
        if (!moved)
            LeaveForm(next);
    }
    // The next (previous) widget of the host's window, outside the form, that Tab may reach.
    bool LeaveForm(bool next)
    {
        QWidget* w = this;
        for (;;) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == this)
                return false;
            if (isAncestorOf(w) || w->window() != window() || !(w->focusPolicy() & Qt::TabFocus) ||
                !w->isEnabled() || !w->isVisibleTo(window()))
                continue;
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // What the focused control leaves of Return and Escape goes to the default and the cancel
    // button, whichever control has the focus (a memo keeps its Returns).
    void keyPressEvent(QKeyEvent* event) override
    {
        TControlSurface::keyPressEvent(event);
        unsigned key = VirtualKeyOf(event->key());
        if (event->isAccepted() || (key != VK_RETURN && key != VK_ESCAPE) || event->isAutoRepeat() ||
            (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return;
        bool taken = false;
        Guarded([&] {
            TPaintAfterInput paintAfter;
            // The button's OnClick may free the form, and this window with it. One that raises
            // took the key all the same: it goes no further, to a dialog's own default button.
            for (int i = 0; i < FForm->ControlCount(); ++i) {
                taken = true;
                if (FForm->Controls(i)->Perform(CM_DIALOGKEY, key) != 0)
                    break;
                taken = false;
            }
        });
        if (taken)
            event->accept();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        TControlSurface::resizeEvent(event);
        // The user (or the window manager) resized the window: the form's size follows, and
        // with it the children's alignment and anchors.
        QSize size = event->size();
        if (HoldsDemandedSize(this))
            return; // a fixed-size form on its way back from a demanded maximise
        if (size.width() != FForm->Width() || size.height() != FForm->Height())
            Guarded([&] { FForm->WindowResized(size.width(), size.height()); });
    }
private:
    TForm* FForm;
    bool FFocusInside = false;
};

} // namespace

TClass TForm::StaticClass()
{
    static const TClassInfo info{"TForm", TWinControl::StaticClass(), {},
        PublishedTable<TPropInfo>({PublishedEnum<TForm, TFormBorderStyle>("BorderStyle", {{"bsNone", bsNone}, {"bsSingle", bsSingle},
                                                                {"bsSizeable", bsSizeable}, {"bsDialog", bsDialog},
                                                                {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}},
                                                &TForm::BorderStyle, &TForm::SetBorderStyle),
         control_props::Caption(),
         // A form stores its client size, not its outer one, its font (it has no parent to
         // take one from) and the settings a designer always writes.
         AlwaysStored(Published("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight)),
         AlwaysStored(Published("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth)),
         AlwaysStored(control_props::Color()), control_props::DockSite(), Published("Font", &TControl::Font),
         AlwaysStored(Published("OldCreateOrder", &TForm::OldCreateOrder, &TForm::SetOldCreateOrder)),
         PublishedEnum<TForm, TPosition>("Position", {{"poDesigned", poDesigned}, {"poDefault", poDefault},
                                                      {"poDefaultPosOnly", poDefaultPosOnly},
                                                      {"poDefaultSizeOnly", poDefaultSizeOnly},
                                                      {"poScreenCenter", poScreenCenter},
                                                      {"poDesktopCenter", poDesktopCenter},
                                                      {"poMainFormCenter", poMainFormCenter},
                                                      {"poOwnerFormCenter", poOwnerFormCenter}},
                                         &TForm::Position, &TForm::SetPosition),
         AlwaysStored(Published("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch)),
         control_props::ShowHint(),
         AlwaysStored(Published("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight)),
         control_props::Visible(), NeverStored(control_props::Width()), NeverStored(control_props::Height())})};
    return &info;
}
TClass TForm::ClassType() const { return StaticClass(); }

namespace {
// Checked before anything is built, so that a refused form leaves nothing behind.
TComponent* DescribedFormOwner(TComponent* owner)
{
    if (!registry_detail::TakeFactoryConstruction())
        throw EInvalidOperation("A form that reads its description is made with Create<TMyForm>(owner) or "
                                "Application->CreateForm(ref), which read it once the form is built; new "
                                "would leave it without its controls (a form without a description: "
                                "new TForm(owner, 0))");
    return owner;
}
} // namespace

TForm::TForm(TComponent* owner) : TForm(DescribedFormOwner(owner), 0) { FReadDescription = true; }

TForm::TForm(TComponent* owner, int) : TWinControl(owner), FReadDescription(false)
{
    TWinControl::SetVisible(false);
    SetColor(clBtnFace);
    Font()->SetName("Tahoma");
    Font()->SetHeight(-11);
    FImpl->Widget = new TFormWindow(this);
    KeepFixedSizeWhenMaximised(FImpl->Widget);
    FontChanged();
    SetBounds(0, 0, 320, 240);
    EnsureHintWatcher();
}

void TForm::WindowResized(int width, int height)
{
    // The window has its size already; only the form and its children catch up.
    TControl::SetBounds(Left(), Top(), width, height);
}

TForm::~TForm()
{
    DestroyComponents();
}

void TForm::AfterConstruction()
{
    TWinControl::AfterConstruction();
    if (FReadDescription && ClassType() != TForm::StaticClass())
        ReadComponentResource(this, ClassName());
}

void TForm::SetBorderStyle(TFormBorderStyle value)
{
    FBorderStyle = value;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags()
{
    QWidget* w = FImpl->Widget;
    if (FHosted) {
        ApplyClientSize(); // a child of its host, not a window: only the size rule changes
        return;
    }
    bool wasVisible = w->isVisible();
    Qt::WindowFlags flags = Qt::Window;
    switch (FBorderStyle) {
    case bsNone: flags |= Qt::FramelessWindowHint; break;
    case bsDialog:
    case bsSingle:
    case bsToolWindow:
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (FBorderStyle == bsSingle)
            flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
        if (FBorderStyle == bsToolWindow)
            flags |= Qt::Tool;
        break;
    default:
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
        break;
    }
    w->setWindowFlags(flags);
    ApplyClientSize();
    if (wasVisible)
        w->show();
}

void TForm::ApplyClientSize()
{
    QWidget* w = FImpl->Widget;
    bool fixed = FBorderStyle == bsDialog || FBorderStyle == bsSingle || FBorderStyle == bsToolWindow;
    if (fixed) {
        w->setFixedSize(Width(), Height());
    } else {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->resize(Width(), Height());
    }
    if (FHosted && w->parentWidget())
        w->parentWidget()->updateGeometry(); // the host's size hints follow the form
}

void TForm::SetCaption(const String& value)
{
    TWinControl::SetCaption(value);
    FImpl->Widget->setWindowTitle(ToQString(value));
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    TControl::SetBounds(left, top, width, height);
    if (QWidget* w = FImpl->Widget) {
        if (!FHosted) // the host's layout places it
            w->move(Left(), Top());
        ApplyClientSize();
    }
}

// The window's size is its client size here: the frame belongs to the window manager.
void TForm::SetClientWidth(int value)
{
    CheckControlSize("ClientWidth", value);
    SetBounds(Left(), Top(), value, Height());
}
void TForm::SetClientHeight(int value)
{
    CheckControlSize("ClientHeight", value);
    SetBounds(Left(), Top(), Width(), value);
}

void TForm::Invalidate()
{
    if (FImpl->Widget)
        FImpl->Widget->update();
}

namespace {

// The form's tab stops in tab order; equal orders keep their creation order, and those without
// an order of their own come last.
std::vector<TControl*> TabStopsOf(const TWinControl* form)
{
    struct TStop { TControl* Control; int Order; };
    std::vector<TStop> order;
    for (int i = 0; i < form->ControlCount(); ++i)
        if (TControl* c = form->Controls(i); c->Focusable() && c->TabStop())
            order.push_back({c, c->TabOrder() < 0 ? std::numeric_limits<int>::max() : c->TabOrder()});
    std::stable_sort(order.begin(), order.end(), [](const TStop& a, const TStop& b) { return a.Order < b.Order; });
    std::vector<TControl*> out;
    for (const TStop& s : order)
        out.push_back(s.Control);
    return out;
}

// Gives the focus to a tab stop as Tab does.
void FocusStop(TWinControl* form, TControl* c, Qt::FocusReason reason)
{
    if (auto* w = dynamic_cast<TWinControl*>(c))
        ImplOf(w).Widget->setFocus(reason);
    else
        ImplOf(form).Surface->FocusWindowless(c->Graphic(), true);
}

// The tab stop that has the focus of the form's window now, active or not, or null.
TControl* FocusedStop(TWinControl* form)
{
    TControlSurface* surface = ImplOf(form).Surface;
    QWidget* held = surface->window()->focusWidget();
    if (held == surface)
        return surface->FocusedWindowless();
    for (QWidget* w = held; w && w != surface; w = w->parentWidget())
        if (TWinControl* c = ControlOfWidget(w); c && c->Parent() == form)
            return c;
    return nullptr;
}

// The first (last) tab stop that can take the focus gets it; false when none can.
bool FocusEndStop(TWinControl* form, bool first)
{
    std::vector<TControl*> stops = TabStopsOf(form);
    if (!first)
        std::reverse(stops.begin(), stops.end());
    for (TControl* c : stops)
        if (c->CanFocus()) {
            FocusStop(form, c, first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    return false;
}

// Tab and Shift+Tab: the next (previous) tab stop after from that can take the focus, round
// the end. False where none can, or where the way round the end is the host's to take (mayLeave).
bool FocusNextStop(TWinControl* form, bool forward, bool mayLeave, TControl* from)
{
    std::vector<TControl*> stops = TabStopsOf(form);
    if (stops.empty())
        return false;
    if (!forward)
        std::reverse(stops.begin(), stops.end());
    auto at = std::find(stops.begin(), stops.end(), from);
    std::size_t start = at == stops.end() ? stops.size() - 1 : std::size_t(at - stops.begin());
    for (std::size_t i = 1; i <= stops.size(); ++i) {
        // Round the end: a form in a host leaves that to its host, if the host has anywhere to go.
        if (mayLeave && at != stops.end() && start + i == stops.size())
            return false;
        TControl* c = stops[(start + i) % stops.size()];
        if (c->CanFocus()) {
            FocusStop(form, c, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace

void TForm::SetVisible(bool value)
{
    TControl::SetVisible(value);
    if (IsLoading() || IsDesigning())
        return;
    if (FHosted) {
        FImpl->Widget->setVisible(value);
        return;
    }
    if (value) {
        QWidget* w = FImpl->Widget;
        bool wasVisible = w->isVisible();
        if (!FPlaced)
            PlaceOnScreen();
        w->show();
        if (wasVisible)
            w->raise(); // a window shown just now is on top already
        w->activateWindow();
        if (FPosition == poScreenCenter && !FPlaced && w->frameGeometry().size() != w->size())
            PlaceOnScreen(); // the frame is known now; centre the whole window
        FPlaced = true;
        // No active control is named: the focus goes to the first windowed control in tab order
        // that can take it, as if tabbed to, so an edit box selects its text. A windowless one
        // waits for the first Tab: a form of image buttons alone shows no focus at the start.
        UpdateTabOrder();
        for (TControl* c : TabStopsOf(this))
            if (auto* w = dynamic_cast<TWinControl*>(c); w && w->CanFocus()) {
                FocusStop(this, c, Qt::TabFocusReason);
                break;
            }
    } else {
        FImpl->Widget->hide();
    }
    ShutdownAfterQtUse();
}

void TForm::PlaceOnScreen()
{
    QWidget* w = FImpl->Widget;
    if (FPosition != poScreenCenter && FPosition != poDesktopCenter)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QSize outer = w->frameGeometry().size();
    if (outer.width() < Width() || outer.height() < Height())
        outer = QSize(Width(), Height());
    QRect area = screen->geometry();
    int left = std::max(0, (area.width() - outer.width()) / 2);
    int top = std::max(0, (area.height() - outer.height()) / 2);
    TControl::SetBounds(left, top, Width(), Height());
    w->move(left, top);
}

void TForm::UpdateTabOrder()
{
    std::vector<TWinControl*> order;
    for (TControl* c : TabStopsOf(this))
        if (auto* w = dynamic_cast<TWinControl*>(c))
            order.push_back(w);
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(WidgetOf(order[i - 1]), WidgetOf(order[i]));
}

void TForm::Show()
{
    SetVisible(true);
}

void TForm::Close()
{
    if (Application && Application->MainForm() == this)
        Application->Terminate();
    Hide();
}

namespace {

void FreeWhenHandled(TForm* form, const TComponentGuard& guard)
{
    // Qt's own deferred deletion decides when "handled" is: not inside a loop the handler starts.
    auto* carrier = new QObject(QCoreApplication::instance());
    QObject::connect(carrier, &QObject::destroyed, [form, guard] {
        if (guard.Freed())
            return;
        // Asked for from inside a box's loop (a timer), the form would go under the handler
        // that showed the box, and the box with it: it waits for the boxes to close and for
        // that handler to end.
        if (ModalBoxShowing())
            AfterModalBoxes([form, guard] {
                if (!guard.Freed())
                    FreeWhenHandled(form, guard);
            });
        else
            delete form;
    });
    carrier->deleteLater();
}

} // namespace

void TForm::Release()
{
    EnsureQtApplication();
    FreeWhenHandled(this, TComponentGuard(this));
}

void TForm::PaintTo(TBitmap& target)
{
    QWidget* w = FImpl->Widget;
    // Refused before the pixels are made, not after.
    CheckBitmapSize(w->width(), w->height());
    QImage image(w->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    TBitmapAccess::SetImage(target, image);
}

int TForm::MeasuredTextHeight() const { return FontLineHeight(*Font()); }

void TForm::ScaleControls(int multiplier, int divisor)
{
    // However large the factor, the results stay within the limits of positions, sizes and fonts.
    auto scaledWithin = [&](int v, int limit) {
        return int(std::lround(std::clamp(double(v) * multiplier / divisor, -double(limit), double(limit))));
    };
    auto scale = [&](int v) { return scaledWithin(v, MaxControlPosition); };
    auto size = [&](int v) { return scaledWithin(v, MaxControlSize); };
    // Controls inside windowed children are placed in their parent's pixels, which scale too.
    auto scaleChildren = [&](auto& self, TWinControl* parent) -> void {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* c = parent->Controls(i);
            if (!c->ParentFont())
                c->Font()->SetHeight(scaledWithin(c->Font()->Height(), MaxFontHeight));
            c->SetBounds(scale(c->Left()), scale(c->Top()), size(c->Width()), size(c->Height()));
            if (auto* w = dynamic_cast<TWinControl*>(c))
                self(self, w);
        }
    };
    // Anchored children keep their scaled places against the scaled client area.
    DisableAlign();
    try {
        scaleChildren(scaleChildren, this);
        SetBounds(Left(), Top(), size(ClientWidth()), size(ClientHeight()));
    } catch (...) {
        EnableAlign();
        throw;
    }
    EnableAlign();
}

void TForm::Loaded()
{
    TWinControl::Loaded();
    // A designer shows and saves the form as laid out: scaling here would be written back and
    // compound with every open and save.
    if (IsDesigning())
        return;
    // Laid out at PixelsPerInch with "0" measuring TextHeight: carry the layout over to this desktop.
    QScreen* screen = QGuiApplication::primaryScreen();
    int ppi = screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
    if (FPixelsPerInch > 0 && ppi != FPixelsPerInch)
        Font()->SetHeight(int(std::lround(std::clamp(double(Font()->Height()) * ppi / FPixelsPerInch,
                                                     -double(MaxFontHeight), double(MaxFontHeight)))));
    int measured = MeasuredTextHeight();
    if (FTextHeight > 0 && measured != FTextHeight)
        ScaleControls(measured, FTextHeight);
}

// ---- hosting in a Qt widget -----------------------------------------------------------------

void TFormEmbedding::Attach(TForm* form, QWidget* host)
{
    QWidget* w = ImplOf(form).Widget;
    w->hide();
    form->FHosted = true;
    w->setWindowFlags(Qt::Widget);
    w->setParent(host);
    static_cast<TFormWindow*>(w)->SetHosted(true);
    form->ApplyClientSize();
    form->TControl::SetVisible(true);
    w->show();
}

void TFormEmbedding::Detach(TForm* form)
{
    QWidget* w = ImplOf(form).Widget;
    form->TControl::SetVisible(false);
    w->hide();
    w->setParent(nullptr);
    static_cast<TFormWindow*>(w)->SetHosted(false);
    form->FHosted = false;
    form->FPlaced = false;
    form->ApplyWindowFlags();
}

// ---- TApplication ----------------------------------------------------------------------------

TClass TApplication::StaticClass()
{
    static const TClassInfo info{"TApplication", TComponent::StaticClass()};
    return &info;
}
TClass TApplication::ClassType() const { return StaticClass(); }

TApplication::TApplication(TComponent* owner) : TComponent(owner), FTitle(DefaultTitle())
{
    SetLibraryExceptionHandler(&ApplicationExceptionHandler);
    SetQtStartHandler(&StartOnQt);
    SetIdleHandler(&ApplicationIdle);
    SetQtShutdownHandler(&ShutdownForms);
}

TApplication::~TApplication()
{
    FMainForm = nullptr;
    DestroyComponents();
    if (Application == this) {
        FreeHintWindow();
        SetLibraryExceptionHandler(nullptr);
        SetQtStartHandler(nullptr);
        SetIdleHandler(nullptr);
        SetQtShutdownHandler(nullptr);
    }
}

void TApplication::Notification(TComponent* component, bool inserting)
{
    TComponent::Notification(component, inserting);
    if (!inserting && component == FMainForm) {
        FMainForm = nullptr;
        // A main form freed (or given away) is closed too: nothing is left to end the loop.
        if (FRunning)
            Terminate();
    }
}

void TApplication::Initialize()
{
    try {
        if (OnInitialize)
            OnInitialize();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

void TApplication::Initialize(int& argc, char** argv)
{
    EnsureQtApplication(argc, argv);
    Initialize();
}

void TApplication::FormCreated(TForm* form)
{
    if (!FMainForm)
        FMainForm = form;
}

void TApplication::Run()
{
    // Without a main form nothing would ever terminate the loop.
    if (!FMainForm && !FTerminated)
        throw EInvalidOperation("Application->Run has no main form to show and would wait for nothing: "
                                "create one with Application->CreateForm before Run");
    EnsureQtApplication();
    FRunning = true;
    try {
        if (FMainForm && FShowMainForm && !FTerminated)
            FMainForm->Show();
        while (!FTerminated)
            QApplication::exec();
    } catch (const std::bad_alloc&) {
        FRunning = false;
        ShutdownAtExit();
        throw EOutOfMemory();
    } catch (...) {
        FRunning = false;
        ShutdownAtExit();
        throw;
    }
    FRunning = false;
    ShutdownAtExit();
}

void TApplication::Terminate()
{
    FTerminated = true;
    if (QCoreApplication::instance())
        QCoreApplication::exit(0);
}

void TApplication::ProcessMessages()
{
    EnsureQtApplication();
    TPaintAfterInputPause loop;
    QCoreApplication::processEvents();
    DoMouseIdle();
    ShutdownAfterQtUse();
}

void TApplication::HandleException(std::exception_ptr error)
{
    CancelMouseMode();
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(&e);
    } catch (const std::bad_alloc&) {
        EOutOfMemory e;
        ShowException(&e);
    } catch (const std::exception& e) {
        MessageBox(nullptr, ErrorBoxText(e.what()), "Application Error", MB_OK | MB_ICONSTOP);
    } catch (...) {
        MessageBox(nullptr, "An exception of unknown type was raised.", "Application Error", MB_OK | MB_ICONSTOP);
    }
}

void TApplication::ShowException(const Exception* e)
{
    MessageBox(nullptr, ErrorBoxText(e ? e->Message() : String()), FTitle, MB_OK | MB_ICONSTOP);
}

void TApplication::DoMouseIdle() { Pointer().Track(); }

TControl* TApplication::MouseControl() const { return Pointer().Control(); }

} // namespace qlx
