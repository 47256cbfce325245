// Private to the class library: how the Qt host widget (QLXFormHost) takes a form's window in
// and gives it back.
#pragma once

// Included, not declared here: a public class's first declaration must be the exported one.
#include "forms.h"

class QWidget;

namespace qlx {

struct QLX_HIDDEN TFormEmbedding {
    static void Attach(TForm* form, QWidget* host);
    static void Detach(TForm* form);
};

} // namespace qlx
