// The main form's counterpart made of Qt's own widgets only: QToolButton for the image buttons,
// QLabel, QLineEdit and QPlainTextEdit, at the same places and with the same texts and fonts.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

class QToolButton;
class QWidget;
class TForm1;

struct TQtButtonRecipe {
    QRect Bounds;
    bool CheckBox = false, Checked = false, Transparent = false;
    QByteArray Glyph, GlyphDown, GlyphOver; // Windows bitmap files; GlyphOver may be empty
    QString GlyphPath, GlyphDownPath, GlyphOverPath;
};

struct TQtTextRecipe {
    QRect Bounds;
    QString Text;
    QFont Font;
    QColor Color;
};

// What the Qt-only form shows, taken once from the loaded main form, outside any timing.
struct TQtFormRecipe {
    QString Caption;
    QSize ClientSize;
    QColor Face;
    std::vector<TQtButtonRecipe> Buttons; // QLXImageButton1, 2, 3, 8, 9
    std::array<TQtTextRecipe, 2> Labels;
    TQtTextRecipe Edit, Memo;
};

TQtFormRecipe RecipeOf(const TForm1& form, const QString& resourcesDir);

// How the tool buttons carry their three images.
enum class TQtImages {
    Icons,              // icon modes and states: Normal, Active (hover), On (checked); down kept as Selected
    IconsWithoutMasks,  // the same, without cutting out the see-through colour of the transparent one
    StyleSheet,         // image: url(...) with :hover, :pressed and :checked rules, bitmaps read from files
    CarefulIcons,       // as Icons, the bitmaps decoded by a few lines of its own, without Qt's plugin look-up
};

struct TQtForm {
    QWidget* Window = nullptr; // top level; deleting it deletes the rest
    std::vector<QToolButton*> Buttons;
};

// The recipe as a file, so a separate process can build the Qt-only form without loading ours.
bool SaveRecipe(const TQtFormRecipe& recipe, const QString& path);
bool LoadRecipe(TQtFormRecipe& recipe, const QString& path);
// The same as plain tab-separated lines, for a program of another toolkit.
bool SaveTextRecipe(const TQtFormRecipe& recipe, const QString& path);

// Gives a tool button its recipe's images as icon modes, decoding them (masks: cut out the
// see-through colour of a transparent one).
void SetToolButtonIcons(QToolButton* button, const TQtButtonRecipe& recipe, bool masks, bool direct = false);

// Builds the form in code, decoding the bitmaps as it goes (the style-sheet form leaves that to Qt).
TQtForm BuildQtForm(const TQtFormRecipe& recipe, TQtImages images);
