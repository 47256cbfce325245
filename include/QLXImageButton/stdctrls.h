// Standard controls: a text label, a one-line edit box and a multi-line memo.
#pragma once

#include "qlxglobal.h"

#include "controls.h"

namespace QLX_EXPORT qlx {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

struct TLabelText;

// A windowless caption; sizes itself to its text and paints its background in its colour.
class TLabel : public TGraphicControl {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TLabel(TComponent* owner);
    ~TLabel() override;
    void SetCaption(const String& value) override;
    void SetAutoSize(bool value) override;
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    void Paint() override;
    void Loaded() override;
    TAccessibleRole AccessibleRole() const override { return TAccessibleRole::StaticText; }

protected:
    void FontChanged() override;

private:
    void AdjustBounds();
    bool FTransparent = false;
    // The caption laid out for painting, kept until the caption, the font or the size changes.
    std::unique_ptr<TLabelText> FText;
};

struct TEditImpl;

// The most text an edit box or a memo holds, in characters (UTF-16 code units), and the most
// lines of a memo: far beyond any form's text, and small enough that a memo's layout, which
// costs some hundreds of bytes a line, stays within tens of megabytes. SetText, Lines and a
// form description past them raise ERangeError and change nothing; typing stops at the limit,
// and a paste that would pass it is refused whole.
constexpr int MaxTextLength = 4 * 1024 * 1024;
constexpr int MaxMemoLines = 100000;

class TCustomEdit : public TWinControl {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TCustomEdit(TComponent* owner);
    // Kept for descriptions made on systems with input methods; it has no effect here.
    const String& ImeName() const { return FImeName; }
    void SetImeName(const String& value) { FImeName = value; }
    virtual String Text() const = 0;
    virtual void SetText(const String& value) = 0;
    void SelectAll();
    int SelStart() const;
    int SelLength() const;
private:
    String FImeName;
};

class TEdit : public TCustomEdit {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TEdit(TComponent* owner);
    String Text() const override;
    void SetText(const String& value) override;
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }
private:
    bool FAutoSelect = true;
};

class TMemo : public TCustomEdit {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TMemo(TComponent* owner);
    ~TMemo() override;
    TStrings* Lines() const { return FLines.get(); }
    String Text() const override;
    void SetText(const String& value) override;
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool WantReturns() const { return FWantReturns; }
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool value);
private:
    void LinesChanged();
    void SyncLinesFromWidget();
    std::unique_ptr<TStrings> FLines;
    bool FWordWrap = true, FWantReturns = true, FWantTabs = false, FSyncing = false;
};

} // namespace qlx
