// Forms (top-level windows described by a form description) and the application object.
#pragma once

#include "qlxglobal.h"

#include "controls.h"
#include "dialogs.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <new>

namespace QLX_EXPORT qlx {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                 poDesktopCenter, poMainFormCenter, poOwnerFormCenter };

class TForm : public TWinControl {
    QLX_DECLARE_CLASS_INFO
public:
    // A form of a derived class reads the description stored under its class name once
    // construction has finished: it is made with Create<T>(owner) or Application->CreateForm,
    // and this constructor raises EInvalidOperation under a plain new, which would leave it empty.
    explicit TForm(TComponent* owner);
    // A form without a description.
    TForm(TComponent* owner, int dummy);
    ~TForm() override;
    void AfterConstruction() override;

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int value) { FPixelsPerInch = value; }
    int TextHeight() const { return FTextHeight; }
    void SetTextHeight(int value) { FTextHeight = value; }
    bool OldCreateOrder() const { return FOldCreateOrder; }
    void SetOldCreateOrder(bool value) { FOldCreateOrder = value; }

    void SetCaption(const String& value) override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetClientWidth(int value) override;
    void SetClientHeight(int value) override;
    void SetVisible(bool value) override;
    void Invalidate() override;

    void Show();
    void Close();
    // Frees the form once the message being handled now has been handled to its end: the way
    // for a handler of the form or of one of its controls to close the form for good. A box
    // the handler shows meanwhile does not free it early; called while a box is up (from a
    // timer), it waits until the boxes have closed and their handler has ended. Freeing the
    // form (or its host) directly from such a handler is safe too. A freed main form ends Run.
    void Release();
    // True while a Qt host widget (QtFormHost.h) holds the form's window inside its own.
    bool Hosted() const { return FHosted; }
    // Paints the client area, windowed children included, into target.
    void PaintTo(TBitmap& target);
    // The height of "0" in the form's font on this desktop, as the scaling at load measures it.
    int MeasuredTextHeight() const;
    void Loaded() override;
    // The form itself stays a window a designer can host and show; only its controls are inert.
    void DesigningChanged() override {}
    // The window was resized from outside (by the user): the form takes the new size.
    void WindowResized(int width, int height);

private:
    void ApplyWindowFlags();
    void ApplyClientSize();
    void PlaceOnScreen();
    void ScaleControls(int multiplier, int divisor);
    void UpdateTabOrder();

    TFormBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDefaultPosOnly;
    int FPixelsPerInch = 96, FTextHeight = 13;
    bool FOldCreateOrder = false, FReadDescription, FPlaced = false, FHosted = false;
    friend struct TFormEmbedding;
};

class TApplication : public TComponent {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    void Initialize();
    // Also hands the command line to the windowing system, which takes its own options from it
    // (-platform, -display, ...) and may remove them. Both must outlive the application, as
    // main's own arguments do. Without this overload the windowing system starts on first use
    // with the program's name alone; a program that made its own Qt application object keeps it.
    void Initialize(int& argc, char** argv);
    // Stores the new form in ref before its constructor runs and sets ref back to null if
    // construction raises; the first form created becomes the main form.
    template <class T>
    void CreateForm(T*& ref);
    // Shows the main form and handles messages until Terminate; raises EInvalidOperation
    // at once when there is no main form.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    void ProcessMessages();

    TForm* MainForm() const { return FMainForm; }
    const String& Title() const { return FTitle; }
    void SetTitle(const String& value) { FTitle = value; }
    bool ShowMainForm() const { return FShowMainForm; }
    void SetShowMainForm(bool value) { FShowMainForm = value; }

    // The loop's handling of an exception from a message: drops EAbort, shows the rest.
    void HandleException(std::exception_ptr error);
    void ShowException(const Exception* e);
    // Finds the control under the pointer and tells the old and the new one of the change.
    void DoMouseIdle();
    // The control the pointer tracking last found under the pointer.
    TControl* MouseControl() const;

    using TIdleHook = void (*)();
    TIdleHook OnInitialize = nullptr;

    // Hints: shown HintPause ms after the pointer came to rest on a control whose ShowHint is on,
    // HintShortPause ms when it comes from another hint, and taken away after HintHidePause ms,
    // when the pointer leaves, a mouse button is pressed or a key is struck.
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);
    int HintPause() const { return FHintPause; }
    void SetHintPause(int ms) { FHintPause = std::max(0, ms); }
    int HintShortPause() const { return FHintShortPause; }
    void SetHintShortPause(int ms) { FHintShortPause = std::max(0, ms); }
    int HintHidePause() const { return FHintHidePause; }
    void SetHintHidePause(int ms) { FHintHidePause = std::max(0, ms); }
    void CancelHint();
    // The hint window on screen, if any: its text and the control it belongs to.
    bool HintShowing() const;
    String ShownHint() const;
    TControl* HintControl() const;
    // Called by the pointer tracking when the control under the pointer changes.
    void MouseControlChanged(TControl* control);

    // Help: F1 over a control asks for its help context or keyword (or its parent's). OnHelp
    // answers; CallHelp, true on entry, set to false says no help system need be asked. Command
    // is HELP_CONTEXT with the context as Data, or HELP_COMMAND with Data pointing to the
    // keyword's text, as on the original platform.
    using THelpEvent = std::function<bool(unsigned Command, std::intptr_t Data, bool& CallHelp)>;
    THelpEvent OnHelp;
    bool HelpContext(int context);
    bool HelpKeyword(const String& keyword);
    bool HelpCommand(unsigned command, std::intptr_t data);
    // F1 over control: its help, or the nearest parent's that has one; false when none has.
    bool ShowHelpFor(TControl* control);

protected:
    void Notification(TComponent* component, bool inserting) override;

private:
    void FormCreated(TForm* form);
    TForm* FMainForm = nullptr;
    String FTitle;
    bool FTerminated = false, FRunning = false, FShowMainForm = true, FShowHint = true;
    int FHintPause = 500, FHintShortPause = 50, FHintHidePause = 2500;
};

constexpr unsigned HELP_CONTEXT = 0x0001, HELP_COMMAND = 0x0102;

extern TApplication* Application;

// The full-stop rule of the error box: a text whose last character sorts after "." gains one.
String ErrorBoxText(const String& message);

template <class T>
void TApplication::CreateForm(T*& ref)
{
    // Exhausted memory is the library's EOutOfMemory, whose message the error box can show.
    try {
        void* memory = ::operator new(sizeof(T));
        ref = static_cast<T*>(memory);
        T* form;
        try {
            form = registry_detail::ConstructByFactory([memory, this] { return new (memory) T(this); });
        } catch (...) {
            ref = nullptr;
            ::operator delete(memory);
            throw;
        }
        try {
            form->AfterConstruction();
        } catch (...) {
            ref = nullptr;
            delete form;
            throw;
        }
        FormCreated(form);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace qlx
