// Two forms whose image buttons sit at the same place in each, for the end-to-end test on a
// compositor that keeps where windows are from the program: the pointer over one form's button
// must light that button, not the other form's. The second button has a hint. One's button has
// a popup menu and drags onto Two's, which accepts it; One is a dock site with a dockable Panel.
// What a person would see is said on standard output: the menu item chosen, the drop, the end
// of each drag and dock, and where the dock outline is drawn.
//
//   twoforms RESOURCES_DIR
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
#include <QLXImageButton/menus.h>

#include <QApplication>
#include <QRubberBand>
#include <QTimer>

#include <cstdio>
#include <string>

using namespace qlx;

namespace {

String gResources;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string NameOf(TObject* object)
{
    auto* c = dynamic_cast<TComponent*>(object);
    return c ? c->Name() : "nil";
}

class TPairForm : public TForm {
public:
    explicit TPairForm(TComponent* owner) : TForm(owner, 0)
    {
        ++gMade;
        SetName(gMade == 1 ? "One" : "Two");
        SetCaption(Name());
        SetBorderStyle(bsDialog);
        SetClientWidth(240);
        SetClientHeight(140);
        Button = new TQLXImageButton(this);
        Button->SetName("Button");
        Button->SetParent(this);
        Button->SetBounds(40, 30, 0, 0);
        Button->SetGlyph(Picture("QLXImageButton2", "Glyph"));
        Button->SetGlyphOver(Picture("QLXImageButton2", "GlyphOver"));
        Button->SetGlyphDown(Picture("QLXImageButton2", "GlyphDown"));
        if (gMade == 1)
            MakeOne();
        else
            MakeTwo();
    }

    TQLXImageButton* Button = nullptr;

private:
    void MakeOne()
    {
        auto* menu = new TPopupMenu(this);
        menu->SetName("Menu");
        for (const char* caption : {"First", "Second"}) {
            auto* item = new TMenuItem(menu);
            item->SetCaption(caption);
            item->SetOnClick([caption](TObject*) { Say(std::string("menu ") + caption + " of One"); });
            menu->Items()->Add(item);
        }
        Button->SetPopupMenu(menu);
        Button->SetDragMode(dmAutomatic);
        Button->SetOnEndDrag([](TObject*, TObject* target, int x, int y) {
            Say("end drag One on " + NameOf(target) + " at " + std::to_string(x) + " " + std::to_string(y));
        });
        SetDockSite(true);
        auto* panel = new TQLXImageButton(this);
        panel->SetName("Panel");
        panel->SetParent(this);
        panel->SetBounds(150, 30, 0, 0);
        panel->SetGlyph(Picture("QLXImageButton3", "Glyph"));
        panel->SetDragKind(dkDock);
        panel->SetDragMode(dmAutomatic);
        panel->SetOnEndDock([panel](TObject*, TObject* target, int x, int y) {
            Say("end dock Panel on " + NameOf(target) + " at " + std::to_string(x) + " " + std::to_string(y));
            Say(std::string("panel ") + (panel->Floating() ? "floating" : "in " + NameOf(panel->Parent())) + " at " +
                std::to_string(panel->Left()) + " " + std::to_string(panel->Top()));
        });
    }
    void MakeTwo()
    {
        SetShowHint(true);
        Button->SetHint("Two's button");
        Button->SetOnDragOver([](TObject*, TObject*, int, int, TDragState, bool& accept) { accept = true; });
        Button->SetOnDragDrop([](TObject*, TObject* source, int x, int y) {
            Say("dropped " + NameOf(dynamic_cast<TControl*>(source) ? static_cast<TControl*>(source)->Owner() : nullptr) +
                "'s button on Two at " + std::to_string(x) + " " + std::to_string(y));
        });
    }
    const TBitmap* Picture(const char* button, const char* role)
    {
        FPicture.LoadFromFile(gResources + "/" + button + "." + role + ".bmp");
        return &FPicture;
    }
    TBitmap FPicture;
    static inline int gMade = 0;
};

TPairForm* One = nullptr;
TPairForm* Two = nullptr;

// Where the dock outline is drawn, each time that changes: the window it is in (its title) and
// its place there.
void WatchTheOutline()
{
    static std::string said;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        std::string now = "outline hidden";
        for (auto* outline : QApplication::allWidgets())
            if (outline->objectName() == QLatin1String("DockOutline") && outline->isVisible()) {
                QPoint at = outline->mapTo(outline->window(), QPoint(0, 0));
                now = "outline in " + outline->window()->windowTitle().toStdString() + " at " + std::to_string(at.x()) + " " +
                      std::to_string(at.y());
            }
        if (now != said)
            Say(said = now);
    });
    timer->start(20);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: twoforms RESOURCES_DIR\n");
        return 2;
    }
    gResources = argv[1];
    try {
        Application->Initialize(argc, argv);
        Application->SetHintPause(300);
        Application->CreateForm(One);
        Application->CreateForm(Two);
        Two->Show();
        WatchTheOutline();
        Say("ready");
        Application->Run();
    } catch (const Exception& e) {
        std::fprintf(stderr, "twoforms: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
