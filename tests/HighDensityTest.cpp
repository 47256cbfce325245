// Image buttons on surfaces with more device pixels than layout pixels: the form rendered into
// images of device pixel ratio 1, 1.5, 2 and 3, as Qt's backing store is on such screens. A
// bitmap is scaled by nearest neighbour and never smoothed; a sharper variant loaded beside it
// ("name@2x.png") is drawn in its place where the ratio calls for it.
#include "QLXImageButton.h"
#include "TestSupport.h"
#include "controls_p.h"
#include "graphics_p.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>
#include <set>
#include <string>

using namespace qlx;

namespace {

constexpr QRgb Red = 0xFFFF0000, Blue = 0xFF0000FF, White = 0xFFFFFFFF, Black = 0xFF000000;

// 6 x 4: left half red, right half blue, bottom-left pixel white (the see-through colour).
QImage BaseImage()
{
    QImage image(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, x < 3 ? Red : Blue);
    image.setPixel(0, 3, White);
    return image;
}

// 12 x 8: the same picture drawn finer, a black and red checkerboard where the base is red,
// which no scaling of the base could produce. Its bottom-left 2 x 2 block is white too.
QImage SharperImage()
{
    QImage image(12, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            image.setPixel(x, y, x >= 6 ? Blue : ((x + y) % 2 ? Black : Red));
    for (int y = 6; y < 8; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixel(x, y, White);
    return image;
}

class HighDensity : public TFreshApplication {
protected:
    void SetUp() override
    {
        TFreshApplication::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FForm = new TForm(Application, 0);
        FForm->SetBounds(0, 0, 40, 30);
        FButton = new TQLXImageButton(FForm);
        FButton->SetParent(FForm);
        FButton->SetBounds(5, 7, 6, 4);
    }

    // Saves the base (and the sharper copy beside it) and loads them as the library's user does.
    void LoadGlyph(bool withVariant)
    {
        QString base = FDir.filePath("glyph.png");
        ASSERT_TRUE(BaseImage().save(base));
        if (withVariant) {
            ASSERT_TRUE(SharperImage().save(FDir.filePath("glyph@2x.png")));
        }
        TBitmap glyph;
        glyph.LoadFromFile(base.toStdString());
        ASSERT_EQ(glyph.VariantCount(), withVariant ? 1 : 0);
        FButton->SetGlyph(&glyph);
    }

    // The form as a screen of this ratio shows it, through a painter that asks for smoothing.
    QImage Render(double ratio, bool smoothHint = false) const
    {
        QWidget* w = WidgetOf(FForm);
        QImage image(int(std::ceil(w->width() * ratio)), int(std::ceil(w->height() * ratio)), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smoothHint);
        w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return image;
    }

    // How many device pixels of the button differ from `source` scaled by nearest neighbour to
    // the button's device rectangle (each device pixel taking the source pixel under its corner).
    int Mismatches(const QImage& shown, double ratio, const QImage& source, QRgb seeThrough = 0) const
    {
        int x0 = int(std::ceil(FButton->Left() * ratio)), y0 = int(std::ceil(FButton->Top() * ratio));
        int x1 = int(std::ceil((FButton->Left() + FButton->Width()) * ratio));
        int y1 = int(std::ceil((FButton->Top() + FButton->Height()) * ratio));
        double perSource = double(source.width()) / FButton->Width();
        QRgb face = ToQColor(FForm->Color()).rgb();
        int wrong = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int sx = std::min(source.width() - 1, int(std::floor((x / ratio - FButton->Left()) * perSource + 1e-9)));
                int sy = std::min(source.height() - 1, int(std::floor((y / ratio - FButton->Top()) * perSource + 1e-9)));
                QRgb want = source.pixel(sx, sy);
                if (seeThrough && want == seeThrough)
                    want = face;
                wrong += shown.pixel(x, y) != want;
            }
        return wrong;
    }

    // Colours in the button's device rectangle that neither image has: what smoothing makes.
    std::set<QRgb> Foreign(const QImage& shown, double ratio) const
    {
        std::set<QRgb> own{Red, Blue, White, Black};
        std::set<QRgb> out;
        for (int y = int(std::ceil(FButton->Top() * ratio)); y < int(std::ceil((FButton->Top() + 4) * ratio)); ++y)
            for (int x = int(std::ceil(FButton->Left() * ratio)); x < int(std::ceil((FButton->Left() + 6) * ratio)); ++x)
                if (!own.count(shown.pixel(x, y)))
                    out.insert(shown.pixel(x, y));
        return out;
    }

    QTemporaryDir FDir;
    TForm* FForm = nullptr;
    TQLXImageButton* FButton = nullptr;
};

struct TRatioCase {
    double Ratio;
    bool Sharper; // the variant is what is drawn
    bool Exact;   // where Qt shrinks the variant (2 to 1.5) it picks the device pixels its own way
};

bool HasBlack(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == Black)
                return true;
    return false;
}

TEST_F(HighDensity, EachRatioDrawsTheFittingImagePixelForPixel)
{
    for (bool withVariant : {false, true}) {
        LoadGlyph(withVariant);
        for (TRatioCase c : {TRatioCase{1, false, true}, TRatioCase{1.5, withVariant, !withVariant},
                             TRatioCase{2, withVariant, true}, TRatioCase{3, withVariant, true}}) {
            SCOPED_TRACE(testing::Message() << "ratio " << c.Ratio << (withVariant ? ", with" : ", without") << " a @2x variant");
            for (bool smoothHint : {false, true}) {
                SCOPED_TRACE(smoothHint ? "through a painter that asks for smoothing" : "");
                QImage shown = Render(c.Ratio, smoothHint);
                if (c.Exact) {
                    EXPECT_EQ(Mismatches(shown, c.Ratio, c.Sharper ? SharperImage() : BaseImage()), 0);
                }
                EXPECT_EQ(HasBlack(shown), c.Sharper) << "the variant's own pixels show exactly when it is drawn";
                EXPECT_TRUE(Foreign(shown, c.Ratio).empty()) << "no glyph pixel blurred";
            }
        }
    }
}

TEST_F(HighDensity, ATransparentButtonCutsTheBasesColourOutOfTheVariantToo)
{
    FButton->SetTransparent(true);
    LoadGlyph(true);
    EXPECT_EQ(Mismatches(Render(2), 2, SharperImage(), White), 0);
    EXPECT_EQ(Mismatches(Render(1), 1, BaseImage(), White), 0);
}

TEST_F(HighDensity, TheVariantsTravelWithTheGlyphSettersCopyAndGoWithANewImage)
{
    LoadGlyph(true);
    EXPECT_EQ(FButton->Glyph()->VariantCount(), 1) << "SetGlyph copies the variants";
    EXPECT_EQ(Mismatches(Render(2), 2, SharperImage()), 0);
    // An image from a form description has no variants: it is drawn scaled.
    auto bytes = ReadFileBytes(std::string(RESOURCES_DIR) + "/QLXImageButton1.Glyph.bmp");
    FButton->Glyph()->LoadFromBmp(bytes.data(), bytes.size());
    EXPECT_EQ(FButton->Glyph()->VariantCount(), 0);
    QImage base(QString::fromStdString(std::string(RESOURCES_DIR) + "/QLXImageButton1.Glyph.bmp"));
    FButton->SetBounds(5, 7, base.width(), base.height());
    FForm->SetBounds(0, 0, 100, 60);
    EXPECT_EQ(Mismatches(Render(2), 2, base.convertToFormat(QImage::Format_RGB32)), 0);
}

} // namespace
