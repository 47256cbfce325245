// Fonts on this desktop: the stand-ins for the layout's faces, line heights, and text laid out once.
#include "graphics.h"
#include "graphics_p.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace qlx {

namespace {

// Korean face names of the original layout, and what this desktop offers in their place, best
// first. scripts/setup.sh installs the first two; only the first has corrections below.
const char* const GulimNames[] = {"굴림", "Gulim", "굴림체", "GulimChe", "돋움", "Dotum"};
const char* const GulimStandIns[] = {"Baekmuk Gulim", "UnDotum", "NanumGothic", "Noto Sans CJK KR"};

bool IsGulimName(const String& name)
{
    for (auto* n : GulimNames)
        if (name == n)
            return true;
    return false;
}

// How the stand-in differs from the face the form was laid out with, at a given size and style.
struct TFontCorrection {
    double LetterSpacing = 0; // added to every glyph's advance
    double SpaceAdvance = 0;  // the advance of a space; 0 keeps the face's own
    int LineHeight = 0;       // 0 keeps the face's own
};

// Baekmuk Gulim has Gulim's cell: line height = pixel size, Hangul one em, the space half an em
// at the regular weight. It has no bold face; Qt's emboldening widens each glyph by a pixel,
// which the stored layout has no room for. A bold space of 0.4 em is what makes Label1 measure
// the 261 pixels it was laid out with.
TFontCorrection CorrectionFor(const TFont& font, const QString& family, int pixelSize)
{
    TFontCorrection c;
    if (family != QLatin1String("Baekmuk Gulim"))
        return c;
    c.LineHeight = pixelSize;
    if (font.Style() & fsBold) {
        c.LetterSpacing = -1;
        c.SpaceAdvance = 0.4 * pixelSize;
    }
    return c;
}

int PixelSizeOf(const TFont& font) { return std::max(1, font.Height() < 0 ? -font.Height() : font.Height()); }

} // namespace

namespace {

// fontconfig reads its configuration and scans the font folders on first use, which takes longer
// than creating Qt's application object. A second thread does it meanwhile, and then puts the
// Korean face name and its first stand-in through fontconfig's substitution the way Qt's family
// look-up would: only that pass can tell whether this desktop has a face under another name.
struct TFontConfigStart {
    pthread_t Thread{};
    bool Running = false; // the thread was made and not yet joined
    bool Made = false;
    bool Started = false;
    std::vector<std::pair<String, QString>> Aliases; // written by the thread, read after the join
    void Join()
    {
        if (Running)
            pthread_join(Thread, nullptr);
        Running = false;
    }
    ~TFontConfigStart() { Join(); }
};

TFontConfigStart& FontConfigStart()
{
    static TFontConfigStart start;
    return start;
}

// The first family of a pattern after substitution: what Qt's look-up compares with its list.
QString SubstitutedFamily(const char* name)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return QString::fromUtf8(name);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcChar8* family = nullptr;
    FcPatternGetString(pattern, FC_FAMILY, 0, &family);
    QString result = QString::fromUtf8(reinterpret_cast<const char*>(family));
    FcPatternDestroy(pattern);
    return result;
}

void AwaitFontConfiguration()
{
    FontConfigStart().Join();
}

// Whether Qt's font database has this family, as QFontDatabase::hasFamily answers, but with the
// substitution pass taken from the thread when it has done it.
bool HasFamily(const String& name)
{
    for (const auto& [korean, alias] : FontConfigStart().Aliases)
        if (korean == name)
            return QFontDatabase::families().contains(alias, Qt::CaseInsensitive);
    return QFontDatabase::hasFamily(ToQString(name));
}

void* ConfigureFonts(void* data)
{
    auto& start = *static_cast<TFontConfigStart*>(data);
    FcInit();
    // The face the original layout names and the stand-in the setup installs; any other name is
    // looked up through Qt when it is asked for, as all are if this runs out of memory.
    try {
        for (auto* n : {GulimNames[0], GulimStandIns[0]})
            start.Aliases.push_back({n, SubstitutedFamily(n)});
    } catch (const std::bad_alloc&) {
        start.Aliases.clear();
    }
    return nullptr;
}

} // namespace

void StartFontConfiguration()
{
    TFontConfigStart& start = FontConfigStart();
    if (start.Started)
        return;
    start.Started = true;
    // With one processor the thread could only take turns with the GUI thread, and the switches
    // cost more than they hide: fontconfig starts on first use instead.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) <= 1)
        return;
    // A new thread starts on its parent's processor, and may take it from the GUI thread for
    // milliseconds before either is moved to an idle one. Kept off that processor from its start,
    // it runs beside the GUI thread, which is what it is for.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        cpu_set_t elsewhere;
        int here = sched_getcpu();
        if (here >= 0 && sched_getaffinity(0, sizeof elsewhere, &elsewhere) == 0 && CPU_ISSET(here, &elsewhere) &&
            CPU_COUNT(&elsewhere) > 1) {
            CPU_CLR(here, &elsewhere);
            pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere);
        }
        start.Running = pthread_create(&start.Thread, &attributes, &ConfigureFonts, &start) == 0;
        pthread_attr_destroy(&attributes);
    }
    // Refused that, the thread goes where the scheduler puts it; refused a thread at all,
    // fontconfig starts on first use, as it would anyway.
    if (!start.Running)
        start.Running = pthread_create(&start.Thread, nullptr, &ConfigureFonts, &start) == 0;
    start.Made = start.Running;
}

bool FontConfigurationThreadStarted() { return FontConfigStart().Made; }

QString ResolveFontFamily(const String& name)
{
    // The font database doesn't change while the program runs; looking a family up does cost.
    static QHash<QString, QString> cache;
    QString family = ToQString(name);
    if (auto it = cache.constFind(family); it != cache.constEnd())
        return *it;
    AwaitFontConfiguration();
    // Only the Korean names have stand-ins; any other name is used as it is, looked up or not.
    QString resolved = family;
    if (IsGulimName(name) && !HasFamily(name)) {
        for (auto* candidate : GulimStandIns)
            if (HasFamily(candidate)) {
                resolved = QString::fromUtf8(candidate);
                break;
            }
        // Without any of them every Korean text shows as empty boxes; say so once, and how to mend it.
        static bool warned = false;
        if (resolved == family && !warned) {
            warned = true;
            String standIns;
            for (auto* candidate : GulimStandIns)
                standIns += String(standIns.empty() ? "" : ", ") + candidate;
            std::fprintf(stderr, "%s: warning: the Korean font %s is not installed, nor any stand-in for it (%s); "
                                 "Korean text will show as empty boxes. On Debian or Ubuntu install the package "
                                 "fonts-baekmuk (apt-get install fonts-baekmuk).\n",
                         program_invocation_short_name, name.c_str(), standIns.c_str());
        }
    }
    cache.insert(family, resolved);
    return resolved;
}

QFont ToQFont(const TFont& font)
{
    QString family = ResolveFontFamily(font.Name());
    QFont f(family);
    int size = PixelSizeOf(font);
    f.setPixelSize(size);
    f.setBold(font.Style() & fsBold);
    f.setItalic(font.Style() & fsItalic);
    f.setUnderline(font.Style() & fsUnderline);
    f.setStrikeOut(font.Style() & fsStrikeOut);
    if (double spacing = CorrectionFor(font, family, size).LetterSpacing; spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

int FontLineHeight(const TFont& font)
{
    QFont f = ToQFont(font);
    if (int fixed = CorrectionFor(font, f.family(), PixelSizeOf(font)).LineHeight)
        return fixed;
    return QFontMetrics(f).height();
}

// Glyph runs keep the stand-in's own advances; runs of spaces take the corrected advance, and
// each run starts on the pixel nearest its exact position.
TTextLine LayOutLine(const TFont& font, const QFont& qfont, const QString& text)
{
    TTextLine line;
    QFontMetricsF metrics(qfont);
    double space = CorrectionFor(font, qfont.family(), PixelSizeOf(font)).SpaceAdvance;
    if (space <= 0) {
        line.Runs.push_back({text, 0});
        line.Width = int(std::lround(metrics.horizontalAdvance(text)));
        return line;
    }
    double x = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == QLatin1Char(' ')) {
            x += space;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && text[end] != QLatin1Char(' '))
            ++end;
        QString run = text.mid(i, end - i);
        line.Runs.push_back({run, int(std::lround(x))});
        x += metrics.horizontalAdvance(run);
        i = end;
    }
    line.Width = int(std::lround(x));
    return line;
}

TPreparedText PrepareText(const TFont& font, const String& text)
{
    TPreparedText prepared;
    QFont f = ToQFont(font);
    int ascent = QFontMetrics(f).ascent();
    TTextLine line = LayOutLine(font, f, ToQString(text));
    prepared.Width = line.Width;
    prepared.Pen = QPen(ToQColor(font.Color()));
    if (font.Style() & (fsUnderline | fsStrikeOut)) {
        prepared.Font = f;
        for (const TTextRun& run : line.Runs)
            prepared.Decorated.push_back({run.Text, QPoint(run.X, ascent)});
        return prepared;
    }
    for (const TTextRun& run : line.Runs) {
        QTextLayout layout(run.Text, f);
        layout.beginLayout();
        QTextLine laid = layout.createLine();
        layout.endLayout();
        if (!laid.isValid())
            continue;
        // TextOut puts each run's baseline at the font's ascent.
        QPointF shift(run.X, ascent - laid.ascent());
        for (QGlyphRun glyphs : layout.glyphRuns()) {
            QList<QPointF> positions = glyphs.positions();
            for (QPointF& p : positions)
                p += shift;
            glyphs.setPositions(positions);
            prepared.Runs.push_back(std::move(glyphs));
        }
    }
    return prepared;
}

void DrawPreparedText(QPainter& painter, int x, int y, const TPreparedText& text)
{
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(text.Pen);
    for (const QGlyphRun& run : text.Runs)
        painter.drawGlyphRun(QPointF(x, y), run);
    if (!text.Decorated.empty()) {
        painter.setFont(text.Font);
        for (const auto& [run, at] : text.Decorated)
            painter.drawText(QPoint(x + at.x(), y + at.y()), run);
    }
}

} // namespace qlx
