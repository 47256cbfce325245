/*
 * Starts the application behind a guard that shows an escaping exception in an error box.
 */
#include "Project1.h"
#include "forms.h"
#include "Unit1.h"

using namespace qlx;

int RunGuarded(void (*body)())
{
    try {
        body();
    } catch (Exception& E) {
        Application->ShowException(&E);
    } catch (...) {
        try {
            // ShowException needs an Exception object, so an unknown throw gets one here.
            throw Exception("");
        } catch (Exception& E) {
            Application->ShowException(&E);
        }
    }
    return 0;
}

int ProjectMain()
{
    return RunGuarded([] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}
