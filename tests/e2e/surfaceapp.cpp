// A small program on the class library whose form sets the image button's further properties:
// pointer shapes, a hint, a popup menu, a drag source and two drop targets. What its handlers
// hear goes to standard output, one line each, for the end-to-end script to read.
#include "QLXImageButton.h"
#include "forms.h"
#include "formtext.h"
#include "menus.h"
#include "reader.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <cstdio>
#include <cstring>

using namespace qlx;

namespace {

// The form as text, which the constructor compiles and reads into itself. The handler names on the
// right of the OnClick, OnDragOver and similar lines are the strings StaticClass publishes, so
// renaming a handler means changing both places. Source, Taker and Refuser share one row without
// overlapping: at y 140, x 50 is inside Source, 210 inside Taker and 330 inside Refuser.
const char* const Description = R"(object SurfaceForm: TSurfaceForm
  Left = 0
  Top = 0
  Caption = 'Surface'
  ClientWidth = 400
  ClientHeight = 200
  ShowHint = True
  DockSite = True
  object Hand: TQLXImageButton
    Left = 20
    Top = 20
    Width = 60
    Height = 40
    Cursor = crHandPoint
    Hint = '닫기'
    AutoSize = False
    PopupMenu = Menu
  end
  object Cross: TQLXImageButton
    Left = 100
    Top = 20
    Width = 60
    Height = 40
    Cursor = crCross
    AutoSize = False
  end
  object Source: TQLXImageButton
    Left = 20
    Top = 120
    Width = 60
    Height = 40
    AutoSize = False
    DragMode = dmAutomatic
    OnEndDrag = SourceEndDrag
  end
  object Taker: TQLXImageButton
    Left = 180
    Top = 120
    Width = 60
    Height = 40
    AutoSize = False
    OnDragOver = TakerDragOver
    OnDragDrop = TakerDragDrop
  end
  object Refuser: TQLXImageButton
    Left = 300
    Top = 120
    Width = 60
    Height = 40
    AutoSize = False
    OnDragOver = RefuserDragOver
  end
  object Docker: TQLXImageButton
    Left = 200
    Top = 20
    Width = 50
    Height = 30
    AutoSize = False
    DragKind = dkDock
    DragMode = dmAutomatic
    OnEndDock = DockerEndDock
  end
  object Menu: TPopupMenu
    object OpenItem: TMenuItem
      Caption = '열기'
      OnClick = ItemClick
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object CloseItem: TMenuItem
      Caption = 'Close'
      OnClick = ItemClick
    end
  end
end
)";

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Standard output is fully buffered when it goes to a pipe or file, so without the flush a
    // reader would see nothing while the program keeps running.
    std::fflush(stdout);
}

String NameOf(TObject* o)
{
    // A dynamic_cast of null gives null, so a missing target and an object that is not a component
    // both come out as "nil".
    auto* c = dynamic_cast<TComponent*>(o);
    return c ? c->Name() : "nil";
}

class TSurfaceForm : public TForm {
    QLX_DECLARE_CLASS_INFO
public:
    explicit TSurfaceForm(TComponent* owner) : TForm(owner, 0)
    {
        // The stream has to outlive the read, since ReadComponentData gets only a pointer and a
        // length.
        auto bytes = WriteFormStream(CompileFormText(Description, "surface.dfm", "."));
        ReadComponentData(this, bytes.data(), bytes.size());
        Application->SetHintPause(600);
    }
    void ItemClick(TObject* sender) { Say("menu " + NameOf(sender)); }
    void SourceEndDrag(TObject* sender, TObject* target, int x, int y)
    {
        // With sender Source, target Taker, x 30 and y 20 this prints "end drag Source on Taker
        // 30,20".
        Say("end drag " + NameOf(sender) + " on " + NameOf(target) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    // The answer goes back through accept. Neither handler looks at the source, the position or
    // the drag state, so Taker agrees to everything and Refuser to nothing.
    void TakerDragOver(TObject*, TObject*, int, int, TDragState, bool& accept) { accept = true; }
    void RefuserDragOver(TObject*, TObject*, int, int, TDragState, bool& accept) { accept = false; }
    void TakerDragDrop(TObject* sender, TObject* source, int, int) { Say("dropped " + NameOf(source) + " on " + NameOf(sender)); }
    void DockerEndDock(TObject* sender, TObject* target, int, int)
    {
        // The cast is unchecked and relies on the sender being a control, which holds while Docker
        // is the one object bound to this handler. The place printed is the control's own Left and
        // Top, not the event's coordinates.
        auto* c = static_cast<TControl*>(sender);
        Say("end dock " + NameOf(sender) + " on " + NameOf(target) + " at " + std::to_string(c->Left()) + "," +
            std::to_string(c->Top()));
    }
};

TClass TSurfaceForm::StaticClass()
{
    using T = TSurfaceForm;
    // Built on the first call and kept, so each call returns the same address.
    static const TClassInfo info{"TSurfaceForm", TForm::StaticClass(), {}, {}, {},
        {PublishedMethod("ItemClick", &T::ItemClick), PublishedMethod("SourceEndDrag", &T::SourceEndDrag),
         PublishedMethod("TakerDragOver", &T::TakerDragOver), PublishedMethod("RefuserDragOver", &T::RefuserDragOver),
         PublishedMethod("TakerDragDrop", &T::TakerDragDrop), PublishedMethod("DockerEndDock", &T::DockerEndDock)}};
    return &info;
}
TClass TSurfaceForm::ClassType() const { return StaticClass(); }

TSurfaceForm* SurfaceForm = nullptr;

} // namespace

// surfaceapp --reference SHAPE: a window over the whole screen that shows Qt's own pointer
// shape (hand, cross, forbidden, arrow), for the script to compare the controls' shapes with.
int ShowReference(int argc, char** argv, const char* shape)
{
    QApplication app(argc, argv);
    // A name that matches none of the three below, "arrow" included, leaves the arrow.
    Qt::CursorShape s = Qt::ArrowCursor;
    if (std::strcmp(shape, "hand") == 0) s = Qt::PointingHandCursor;
    else if (std::strcmp(shape, "cross") == 0) s = Qt::CrossCursor;
    else if (std::strcmp(shape, "forbidden") == 0) s = Qt::ForbiddenCursor;
    // Without a frame the widget fills its whole window, so no title bar can show a different
    // pointer.
    QWidget w(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w.setWindowTitle("Reference");
    w.setCursor(s);
    w.setGeometry(0, 0, 1024, 768);
    w.show();
    return app.exec();
}

int main(int argc, char** argv)
{
    // Decided before Application is initialized, because ShowReference makes a QApplication of its
    // own.
    if (argc == 3 && std::strcmp(argv[1], "--reference") == 0)
        return ShowReference(argc, argv, argv[2]);
    try {
        Application->Initialize(argc, argv);
        Application->CreateForm(SurfaceForm);
        // Said once the form has been built and before the event loop starts.
        Say("ready");
        Application->Run();
    } catch (const Exception& e) {
        // Errors go to standard error, which keeps standard output to the event lines.
        std::fprintf(stderr, "surfaceapp: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
