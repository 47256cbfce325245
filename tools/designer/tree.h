// The object tree: the root and its components in creation order (the order they are drawn and
// stored in); hidden ones say so. Selecting here selects on the canvas, and the other way.
#pragma once

#include "session.h"

#include <QTreeWidget>

namespace qlx {

class TObjectTree : public QTreeWidget {
public:
    explicit TObjectTree(TDesignSession& session, QWidget* parent = nullptr);
    // Rebuilds from the document and shows its selection.
    void DocumentChanged();

private:
    void SelectionEdited();

    TDesignSession& FSession;
    bool FUpdating = false;
};

} // namespace qlx
