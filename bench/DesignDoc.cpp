#include "DesignDoc.h"
#include "BenchSupport.h"

#include "designdoc.h"
#include "formtext.h"
#include "QLXImageButton.h"
#include "reader.h"
#include "resources.h"
#include "writer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qlx;

namespace {

// A form of the description's class without fields, as a program without one would load it.
class TBenchForm : public TForm {
public:
    explicit TBenchForm(TClass cls) : TForm(nullptr, 0), FClass(cls) {}
    TClass ClassType() const override { return FClass; }
private:
    TClass FClass;
};

const TClassInfo& BenchFormClass()
{
    static const TClassInfo info{"TBenchForm", TForm::StaticClass()};
    return info;
}

// n copies of the main form's QLXImageButton2, a hundred to a row, as text; with its three
// bitmaps, or bare (what the writer's own work per component shows, rather than copying pixels).
std::string ButtonsText(int n, bool bitmaps)
{
    TResourceData form = FindResource("TFORM1");
    const TFormObject main = ReadFormStream(form.data(), form.size());
    const TFormObject* model = nullptr;
    for (auto& c : main.Children)
        if (c.Name == "QLXImageButton2")
            model = &c;
    TFormObject root;
    root.ClassName = "TBenchForm";
    root.Name = "BenchForm";
    auto integer = [](const char* name, int v) {
        TFormValue value;
        value.Type = TValueType::vaInt32;
        value.Int = v;
        return TFormProperty{name, value};
    };
    root.Properties = {integer("ClientWidth", 100 * 84), integer("ClientHeight", ((n + 99) / 100) * 64),
                       integer("PixelsPerInch", 96), integer("TextHeight", 13)};
    for (int i = 0; i < n; ++i) {
        TFormObject b;
        b.ClassName = model->ClassName;
        b.Name = "B" + std::to_string(i);
        b.Properties = {integer("Left", (i % 100) * 84), integer("Top", (i / 100) * 64)};
        for (const TFormProperty& p : model->Properties)
            if (p.Name != "Left" && p.Name != "Top" && p.Name.rfind("On", 0) != 0 &&
                (bitmaps || p.Name.find(".Data") == std::string::npos))
                b.Properties.push_back(p);
        root.Children.push_back(std::move(b));
    }
    return WriteFormText(root);
}

template <class F>
double Time(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) * 1e-9;
}

// Loading to run: the text compiled, read into a form, painted once.
double LoadToRun(const std::string& text)
{
    return Time([&] {
        const TFormObject tree = CompileFormText(text, "bench", ".");
        auto form = std::make_unique<TBenchForm>(&BenchFormClass());
        form->AfterConstruction();
        TReader(form.get()).ReadRoot(tree);
        TBitmap shot;
        form->PaintTo(shot);
    });
}

double OpenDocument(const std::string& text)
{
    // Like the run, the document starts from a text that is there already: a program that read
    // the file moves its bytes in.
    std::string mine = text;
    return Time([&] { auto doc = TFormDocument::FromText(std::move(mine), "."); });
}

double Save(const std::string& text)
{
    const TFormObject tree = CompileFormText(text, "bench", ".");
    auto form = std::make_unique<TBenchForm>(&BenchFormClass());
    form->AfterConstruction();
    TReader(form.get()).ReadRoot(tree);
    return Time([&] { (void)WriteComponentData(form.get()); });
}

TScaleTarget Target(std::string what, const std::vector<double>& ratios, double limit)
{
    return {std::move(what), MedianOf(ratios), QuantileOf(ratios, 0.25), QuantileOf(ratios, 0.75), limit, "the same code, other N or use"};
}

} // namespace

bool RunDesignDoc(bool smoke, std::vector<TScaleTarget>& targets)
{
    try {
        CollectPalette({&qlx::Register});
        const int rounds = smoke ? 1 : 7;
        const std::string few = ButtonsText(1000, false), many = ButtonsText(smoke ? 1000 : 8000, false);
        const std::string pictured = ButtonsText(1000, true);
        std::vector<double> save, open, bare;
        // A first round of each warms what both share (fonts, the bitmaps' caches), unmeasured.
        (void)LoadToRun(pictured);
        (void)OpenDocument(pictured);
        for (int r = 0; r < rounds; ++r) {
            const double saveFew = Save(few), saveMany = Save(many);
            save.push_back(saveMany / saveFew);
            const double run0 = LoadToRun(few), doc0 = OpenDocument(few);
            bare.push_back(doc0 / run0);
            // In turn first, so that neither always runs on the other's leftovers.
            double run = 0, doc = 0;
            if (r % 2) {
                run = LoadToRun(pictured);
                doc = OpenDocument(pictured);
            } else {
                doc = OpenDocument(pictured);
                run = LoadToRun(pictured);
            }
            open.push_back(doc / run);
        }
        targets.push_back(Target(smoke ? "saving 1,000 buttons / 1,000 (smoke)" : "saving 8,000 buttons / 1,000", save,
                                 10.0));
        targets.push_back(Target("opening 1,000 buttons into a document / to run", open, 1.2));
        targets.push_back(Target("the same, bare buttons (no bitmaps)", bare, 1.2));
        return true;
    } catch (const Exception& e) {
        std::fprintf(stderr, "designdoc: %s\n", e.Message().c_str());
        return false;
    }
}
