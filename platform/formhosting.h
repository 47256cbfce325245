// Private to the class library: how a Qt host widget takes a form's window in and gives it back.
#pragma once

class QWidget;
class TForm;

struct TFormHosting {
    static void Attach(TForm* form, QWidget* host);
    static void Detach(TForm* form);
};
