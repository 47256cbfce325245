// The component palette: the pages that RegisterComponents received, then the library's
// standard classes. A click arms the canvas, a drag drops where it ends, Enter drops at once.
#pragma once

#include "designdoc.h"

#include <QTreeWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qlx {

using TPalettePages = std::vector<TPalettePage>;

// The control unit's Register, run as a designer installs a unit, and the page of the library's
// own classes that a user places (controls the reader can make; no forms).
TPalettePages InstallPalette();

class TPaletteView : public QTreeWidget {
public:
    explicit TPaletteView(const TPalettePages& pages, QWidget* parent = nullptr);

    std::function<void(const std::string&)> OnArm;  // a click: the next click on the canvas places it
    std::function<void(const std::string&)> OnDrop; // Enter or a double click: placed at once

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void keyPressEvent(QKeyEvent*) override;
};

} // namespace qlx
