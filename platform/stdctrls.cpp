#include "stdctrls.h"
#include "controls_p.h"
#include "controlsurface.h"
#include "graphics_p.h"
#include "qtapp.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollBar>

#include <limits>
#include <type_traits>

namespace qlx {

namespace {

// "&" marks an accelerator and is not drawn; "&&" draws one "&".
String StripAccelerator(const String& caption)
{
    String out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

// A text box's mouse goes to its control as the messages that a windowless control gets, once
// Qt has placed the caret or the selection, so OnMouseDown, OnClick and the rest run as
// published. A memo's mouse arrives in its viewport's coordinates.
template <class Base>
class TMouseToControl : public Base {
protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        Base::mousePressEvent(e);
        Pass(Message(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN), e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        Base::mouseDoubleClickEvent(e);
        Pass(Message(e->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK), e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        Base::mouseReleaseEvent(e);
        Pass(Message(e->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP), e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        Base::mouseMoveEvent(e);
        Pass(WM_MOUSEMOVE, e);
    }
private:
    static unsigned Message(Qt::MouseButton b, unsigned left, unsigned right, unsigned middle)
    {
        return b == Qt::LeftButton ? left : b == Qt::RightButton ? right : b == Qt::MiddleButton ? middle : 0;
    }
    void Pass(unsigned msg, QMouseEvent* e)
    {
        TWinControl* control = ControlOfWidget(this);
        if (!msg || !control)
            return;
        QPoint p = e->position().toPoint();
        if constexpr (std::is_base_of_v<QAbstractScrollArea, Base>)
            p = this->viewport()->mapTo(this, p);
        if ((msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK) &&
            !(control->ControlStyle() & csDoubleClicks))
            msg -= 2; // the press message comes two before the double-click one
        // The handler may free the control and this widget with it: nothing follows the call.
        Guarded([&] {
            TPaintAfterInput paintAfter;
            control->Perform(msg, KeysOf(e), MakePointParam(p.x(), p.y()));
        });
    }
};

class TLineEditWidget : public TMouseToControl<QLineEdit> {
public:
    explicit TLineEditWidget(TEdit* edit) : FEdit(edit) {}
protected:
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        // Keyboard focus selects the whole text; a click places the caret where it lands.
        if (FEdit->AutoSelect() && e->reason() != Qt::MouseFocusReason)
            selectAll();
    }
private:
    TEdit* FEdit;
};

QLineEdit* LineEditOf(const TWinControl* c) { return static_cast<QLineEdit*>(ImplOf(c).Widget); }
QPlainTextEdit* PlainTextOf(const TWinControl* c) { return static_cast<QPlainTextEdit*>(ImplOf(c).Widget); }

// Qt lays out a run without a line-break opportunity in time that grows with the square of its
// length when it wraps at word boundaries or anywhere (each line measures the rest of the run
// before breaking it). Once a run this long is in the memo, it wraps anywhere instead, which is
// linear, until its whole text is set anew; a run this long is broken anywhere in either mode,
// so only the other lines of such a memo can wrap differently.
constexpr int LongRun = 2048;

bool HasLongRun(QStringView text)
{
    int run = 0;
    for (QChar c : text) {
        if (c.isSpace())
            run = 0;
        else if (++run >= LongRun)
            return true;
    }
    return false;
}

void CheckTextLength(qsizetype length)
{
    if (length > MaxTextLength)
        throw ERangeError("Text too long: " + std::to_string(length) + " characters (limit " +
                          std::to_string(MaxTextLength) + ")");
}

void CheckMemoText(const QString& text)
{
    CheckTextLength(text.size());
    qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    if (lines > MaxMemoLines)
        throw ERangeError("Text has too many lines: " + std::to_string(lines) + " (limit " +
                          std::to_string(MaxMemoLines) + ")");
}

class TMemoWidget : public TMouseToControl<QPlainTextEdit> {
public:
    TMemoWidget()
    {
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Typing can join two runs into a long one (two short ones: the layout Qt made of it
        // before this is told costs little).
        connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
            for (QTextBlock b = document()->findBlock(position), last = document()->findBlock(position + added);
                 b.isValid(); b = b.next()) {
                // Only a block longer than a long run can hold one.
                if (b.length() > LongRun) {
                    // Qt drops a block's shaped text when its layout is done, then shapes all of
                    // it again to place the cursor and to paint it: for a long block, as long as
                    // the layout took. Kept, it holds what the next cursor move rebuilds anyway.
                    b.layout()->setCacheEnabled(true);
                    if (!FWrapAnywhere && HasLongRun(b.text()))
                        SetWrapAnywhere(true);
                }
                if (b == last)
                    break;
            }
        });
    }
    ~TMemoWidget() override { disconnect(document(), nullptr, this, nullptr); }
    // The mode goes back to word wrapping only when the whole text is replaced, after the new
    // text is in: switched while a long text is still there, or while undoing could bring one
    // back, it would lay that text out in the slow mode.
    void SetPlainTextFitted(const QString& text)
    {
        bool longRun = HasLongRun(text);
        if (longRun)
            PrepareFor(text);
        DeliverPendingSize();
        setPlainText(text); // which also clears the undo history
        if (!longRun)
            SetWrapAnywhere(false);
    }

protected:
    // Pasting and dropping: refused as a whole when the memo would go past its limits.
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!source || !source->hasText())
            return QPlainTextEdit::insertFromMimeData(source);
        QString text = source->text();
        if (!Fits(text))
            return QApplication::beep();
        PrepareFor(text);
        // As the base class does, without the copy of the text in a document fragment of its own.
        insertPlainText(text);
        ensureCursorVisible();
    }
    // Typing stops at the limits, as in an edit box.
    void keyPressEvent(QKeyEvent* e) override
    {
        QString text = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ? QStringLiteral("\n") : e->text();
        if (!text.isEmpty() && (text == QLatin1String("\n") || text.at(0).isPrint()) && !Fits(text)) {
            e->accept();
            return QApplication::beep();
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        if (!e->commitString().isEmpty() && !Fits(e->commitString())) {
            e->accept();
            return QApplication::beep();
        }
        QPlainTextEdit::inputMethodEvent(e);
    }

private:
    // Whether the text, put in place of the selection, keeps the memo within its limits.
    bool Fits(const QString& text) const
    {
        const QString selected = textCursor().selectedText();
        qsizetype length = document()->characterCount() - 1 - selected.size() + text.size();
        qsizetype lines = document()->blockCount() + text.count(QLatin1Char('\n')) -
                          selected.count(QChar::ParagraphSeparator);
        return length <= MaxTextLength && lines <= MaxMemoLines;
    }
    // Before a long text goes in, so that it is laid out once, in the mode that suits it. The
    // repaint that the new mode asks for happens first: left pending, it comes in the middle of
    // the insertion, and the long text is laid out twice.
    void PrepareFor(const QString& text)
    {
        if (FWrapAnywhere || !HasLongRun(text))
            return;
        SetWrapAnywhere(true);
        QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
    }
    // Qt lays a one-line text out as it goes in, at the size the memo has then, and again when
    // the memo is first shown and gets the size it was given while hidden. Delivered before the
    // text goes in, while the old one is short, that size costs nothing and the new text is laid
    // out once.
    void DeliverPendingSize()
    {
        if (document()->characterCount() > LongRun)
            return;
        for (QWidget* w : {static_cast<QWidget*>(this), viewport()})
            if (w->testAttribute(Qt::WA_PendingResizeEvent)) {
                QResizeEvent e(w->size(), QSize());
                QCoreApplication::sendEvent(w, &e);
                w->setAttribute(Qt::WA_PendingResizeEvent, false);
            }
    }
    void SetWrapAnywhere(bool value)
    {
        if (value == FWrapAnywhere)
            return;
        FWrapAnywhere = value;
        setWordWrapMode(value ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    bool FWrapAnywhere = false;
};

TMemoWidget* MemoWidgetOf(const TWinControl* c) { return static_cast<TMemoWidget*>(ImplOf(c).Widget); }

} // namespace

// ---- TLabel ----------------------------------------------------------------------------------

TClass TLabel::StaticClass()
{
    static const TClassInfo info{"TLabel", TGraphicControl::StaticClass(), Creator<TLabel>(),
        PublishedTable<TPropInfo>({control_props::Caption(), control_props::Color(), control_props::DragMode(), control_props::Enabled(),
         control_props::Font(), control_props::ParentColor(), control_props::ParentFont(),
         control_props::ParentShowHint(), control_props::ShowHint(),
         Published("Transparent", &TLabel::Transparent, &TLabel::SetTransparent), control_props::Visible(),
         Published("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize),
         control_props::OnClick(), control_props::OnDblClick()})};
    return &info;
}
TClass TLabel::ClassType() const { return StaticClass(); }

struct TLabelText {
    TPreparedText Text;
    bool Valid = false;
    int Width = 0, Height = 0;
};

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner), FText(std::make_unique<TLabelText>())
{
    FControlStyle |= csOpaque;
    SetBounds(0, 0, 65, 17);
    TControl::SetAutoSize(true);
}

TLabel::~TLabel() = default;

void TLabel::SetCaption(const String& value)
{
    TGraphicControl::SetCaption(value);
    FText->Valid = false;
    AdjustBounds();
}

void TLabel::SetAutoSize(bool value)
{
    TGraphicControl::SetAutoSize(value);
    AdjustBounds();
}

void TLabel::SetTransparent(bool value)
{
    FTransparent = value;
    if (value)
        FControlStyle &= ~unsigned(csOpaque);
    else
        FControlStyle |= csOpaque;
    Invalidate();
}

void TLabel::FontChanged()
{
    TGraphicControl::FontChanged();
    FText->Valid = false;
    AdjustBounds();
}

void TLabel::Loaded()
{
    TGraphicControl::Loaded();
    AdjustBounds();
}

void TLabel::AdjustBounds()
{
    if (IsLoading() || !AutoSize())
        return;
    // Measured as Paint draws it, so the stand-in font's corrections count here too.
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    String text = StripAccelerator(Caption());
    // A caption wider than the largest control is cut, as on a screen.
    SetBounds(Left(), Top(), std::min(c->TextWidth(text), MaxControlSize), std::min(c->TextHeight(text), MaxControlSize));
}

void TLabel::Paint()
{
    TCanvas* c = Canvas();
    if (!FTransparent) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(Color());
        c->FillRect(0, 0, Width(), Height());
    }
    c->Brush()->SetStyle(bsClear);
    if (!c->HandleAllocated())
        throw EInvalidOperation("Canvas does not allow drawing");
    TLabelText& t = *FText;
    if (!t.Valid || t.Width != Width() || t.Height != Height()) {
        c->Font()->Assign(Font());
        t.Text = PrepareText(*Font(), StripAccelerator(Caption()));
        t.Width = Width();
        t.Height = Height();
        t.Valid = true;
    }
    DrawPreparedText(*ImplOf(*c).Painter, 0, 0, t.Text);
}

// ---- edit boxes ------------------------------------------------------------------------------

TClass TCustomEdit::StaticClass()
{
    static const TClassInfo info{"TCustomEdit", TWinControl::StaticClass()};
    return &info;
}
TClass TCustomEdit::ClassType() const { return StaticClass(); }

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner)
{
    SetTabStop(true);
    SetParentColor(false);
    // Qt's widget holds the mouse while a button is down; the library's capture would keep the
    // form's mouse from the image buttons after a press that Qt turns into a drag of the text.
    FControlStyle &= ~unsigned(csCaptureMouse);
}

void TCustomEdit::SelectAll()
{
    if (auto* line = dynamic_cast<QLineEdit*>(FImpl->Widget))
        line->selectAll();
    else if (auto* plain = dynamic_cast<QPlainTextEdit*>(FImpl->Widget))
        plain->selectAll();
}

int TCustomEdit::SelStart() const
{
    if (auto* line = dynamic_cast<QLineEdit*>(FImpl->Widget))
        return line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    if (auto* plain = dynamic_cast<QPlainTextEdit*>(FImpl->Widget))
        return plain->textCursor().selectionStart();
    return 0;
}

int TCustomEdit::SelLength() const
{
    if (auto* line = dynamic_cast<QLineEdit*>(FImpl->Widget))
        return int(line->selectedText().size());
    if (auto* plain = dynamic_cast<QPlainTextEdit*>(FImpl->Widget))
        return plain->textCursor().selectionEnd() - plain->textCursor().selectionStart();
    return 0;
}

TClass TEdit::StaticClass()
{
    static const TClassInfo info{"TEdit", TCustomEdit::StaticClass(), Creator<TEdit>(),
        PublishedTable<TPropInfo>({Published("AutoSelect", &TEdit::AutoSelect, &TEdit::SetAutoSelect), control_props::Color(),
         control_props::Enabled(), control_props::Font(),
         Published("ImeName", &TCustomEdit::ImeName, &TCustomEdit::SetImeName), control_props::ParentColor(),
         control_props::ParentFont(), control_props::ParentShowHint(), control_props::ShowHint(),
         control_props::TabOrder(), control_props::TabStop(), Published("Text", &TEdit::Text, &TEdit::SetText),
         control_props::Visible(), control_props::OnClick(), control_props::OnDblClick()})};
    return &info;
}
TClass TEdit::ClassType() const { return StaticClass(); }

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner)
{
    auto* w = new TLineEditWidget(this);
    FImpl->Widget = w;
    RegisterWidget(w, this);
    w->setMaxLength(MaxTextLength); // Qt's own is 32767
    SetBounds(0, 0, 121, 21);
    w->setGeometry(0, 0, 121, 21);
}

String TEdit::Text() const { return FromQString(LineEditOf(this)->text()); }
void TEdit::SetText(const String& value)
{
    QString text = ToQString(value);
    CheckTextLength(text.size());
    LineEditOf(this)->setText(text);
}

TClass TMemo::StaticClass()
{
    static const TClassInfo info{"TMemo", TCustomEdit::StaticClass(), Creator<TMemo>(),
        PublishedTable<TPropInfo>({control_props::Color(), control_props::Enabled(), control_props::Font(),
         Published("ImeName", &TCustomEdit::ImeName, &TCustomEdit::SetImeName),
         Published("Lines", &TMemo::Lines), control_props::ParentColor(), control_props::ParentFont(),
         control_props::ParentShowHint(), control_props::ShowHint(), control_props::TabOrder(),
         control_props::TabStop(), control_props::Visible(),
         Published("WantTabs", &TMemo::WantTabs, &TMemo::SetWantTabs),
         Published("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap), control_props::OnClick(),
         control_props::OnDblClick()})};
    return &info;
}
TClass TMemo::ClassType() const { return StaticClass(); }

// Descriptions may name the standard controls without the form declaring a field of them.
extern const bool gStandardControlsRegistered = registry_detail::RegisterLibraryClasses(
    {TLabel::StaticClass(), TEdit::StaticClass(), TMemo::StaticClass()});

TMemo::TMemo(TComponent* owner) : TCustomEdit(owner), FLines(std::make_unique<TStrings>())
{
    auto* w = new TMemoWidget;
    FImpl->Widget = w;
    RegisterWidget(w, this);
    w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    w->setTabChangesFocus(true);
    w->document()->setDocumentMargin(1);
    FLines->OnChange = [this](TObject*) { LinesChanged(); };
    QObject::connect(w, &QPlainTextEdit::textChanged, w, [this] { SyncLinesFromWidget(); });
    SetBounds(0, 0, 185, 89);
    w->setGeometry(0, 0, 185, 89);
}

TMemo::~TMemo()
{
    // The widget goes with the base; stop it reporting into the lines on its way out. Only our
    // own connection (the widget is its context): others, such as Qt's accessibility cache,
    // must still hear that the widget is destroyed.
    if (FImpl->Widget)
        QObject::disconnect(FImpl->Widget, nullptr, FImpl->Widget, nullptr);
}

void TMemo::LinesChanged()
{
    if (FSyncing)
        return;
    QString text;
    try {
        // The count first: a list far too long is refused before it is converted.
        if (FLines->Count() > MaxMemoLines)
            CheckMemoText(QString(qsizetype(FLines->Count()) - 1, QLatin1Char('\n')));
        QStringList lines;
        for (auto& l : FLines->Items())
            lines << ToQString(l);
        text = lines.join('\n');
        CheckMemoText(text);
    } catch (const ERangeError&) {
        SyncLinesFromWidget(); // the lines go back to what the memo holds
        throw;
    }
    FSyncing = true;
    MemoWidgetOf(this)->SetPlainTextFitted(text);
    FSyncing = false;
}

void TMemo::SyncLinesFromWidget()
{
    if (FSyncing)
        return;
    FSyncing = true;
    std::vector<String> lines;
    const QStringList parts = PlainTextOf(this)->toPlainText().split('\n');
    for (auto& part : parts)
        lines.push_back(FromQString(part));
    if (lines.size() == 1 && lines[0].empty())
        lines.clear();
    FLines->SetItems(std::move(lines));
    FSyncing = false;
}

String TMemo::Text() const { return FromQString(PlainTextOf(this)->toPlainText()); }
void TMemo::SetText(const String& value)
{
    QString text = ToQString(value);
    CheckMemoText(text);
    MemoWidgetOf(this)->SetPlainTextFitted(text);
}

void TMemo::SetWordWrap(bool value)
{
    FWordWrap = value;
    PlainTextOf(this)->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetWantTabs(bool value)
{
    FWantTabs = value;
    PlainTextOf(this)->setTabChangesFocus(!value);
}

} // namespace qlx
