// Private to the class library: how the Qt host widget (QLXFormHost) takes a form's window in
// and gives it back.
#pragma once

class QWidget;

namespace qlx {

class TForm;

struct TFormEmbedding {
    static void Attach(TForm* form, QWidget* host);
    static void Detach(TForm* form);
};

} // namespace qlx
