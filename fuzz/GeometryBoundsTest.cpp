// Positions and sizes in a form description: beyond the widget size limit the reader refuses
// them with a message that names the property, and the scaling at load, however large its
// factor, leaves every control where left + width still fits an int.
#include "TestSupport.h"
#include "formstream.h"
#include "reader.h"
#include "resources.h"
#include "Unit1.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr std::int64_t Limit = 16777215;

TFormObject MainFormTree()
{
    TResourceData data = FindResource("TFORM1");
    return ReadFormStream(data.data(), data.size());
}

TFormValue& ValueOf(TFormObject& object, const std::string& name)
{
    for (auto& p : object.Properties)
        if (p.Name == name)
            return p.Value;
    object.Properties.push_back({name, {}});
    return object.Properties.back().Value;
}

void SetInt(TFormObject& object, const std::string& name, std::int64_t value)
{
    TFormValue& v = ValueOf(object, name);
    v = TFormValue{};
    v.Type = TValueType::vaInt32;
    v.Int = value;
}

std::unique_ptr<TForm1> Read(const TFormObject& tree)
{
    auto bytes = WriteFormStream(tree);
    std::unique_ptr<TForm1> form(new TForm1(nullptr, 0));
    ReadComponentData(form.get(), bytes.data(), bytes.size());
    return form;
}

class GeometryBounds : public TFreshApplication {};

TEST_F(GeometryBounds, ValuesPastTheWidgetLimitAreRefusedAndTheLimitItselfIsRead)
{
    struct TCase { bool OnForm; const char* Property; };
    const TCase cases[] = {{false, "Left"}, {false, "Top"}, {false, "Width"}, {false, "Height"},
                           {true, "Left"}, {true, "Top"}, {true, "ClientWidth"}, {true, "ClientHeight"}};
    for (const auto& c : cases)
        for (std::int64_t value : {Limit + 1, -Limit - 1, std::int64_t(INT_MAX), std::int64_t(INT_MIN)}) {
            TFormObject tree = MainFormTree();
            TFormObject& target = c.OnForm ? tree : tree.Children.front();
            SetInt(target, c.Property, value);
            const std::string where = (c.OnForm ? "Form1." : target.Name + ".") + c.Property;
            try {
                Read(tree);
                ADD_FAILURE() << where << " = " << value << " was read";
            } catch (const EReadError& e) {
                EXPECT_NE(e.Message().find("Error reading " + where + ":"), std::string::npos) << e.Message();
                EXPECT_NE(e.Message().find("out of range"), std::string::npos) << e.Message();
            }
        }
    TFormObject tree = MainFormTree();
    SetInt(tree.Children.front(), "Left", Limit);
    SetInt(tree.Children.front(), "Top", -Limit);
    auto form = Read(tree);
    EXPECT_EQ(form->QLXImageButton1->Left(), Limit);
    EXPECT_EQ(form->QLXImageButton1->Top(), -Limit);
}

TEST_F(GeometryBounds, ScalingByAHugeFactorKeepsEveryControlWithinTheLimit)
{
    // "0" measured at one pixel when laid out, in a font far taller now: a factor in the
    // tens of thousands on a control already at the limit.
    TFormObject tree = MainFormTree();
    SetInt(tree, "TextHeight", 1);
    SetInt(tree, "Font.Height", -20000);
    SetInt(tree.Children.front(), "Left", Limit);
    SetInt(tree.Children.front(), "Width", Limit);
    auto form = Read(tree);
    ASSERT_GT(form->MeasuredTextHeight(), 1000) << "the factor this test needs did not arise";
    for (int i = 0; i < form->ControlCount(); ++i) {
        const TControl* c = form->Controls(i);
        for (std::int64_t v : {std::int64_t(c->Left()), std::int64_t(c->Top()), std::int64_t(c->Width()), std::int64_t(c->Height())})
            EXPECT_LE(std::abs(v), Limit) << c->Name();
    }
    EXPECT_EQ(form->QLXImageButton1->Left(), Limit);
}

} // namespace
