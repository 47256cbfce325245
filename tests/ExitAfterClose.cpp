// The whole program path once: show the main form, close it, leave main. The process must end
// with exit code 0; tearing down the shown form at exit once crashed inside Qt.
#include "Project1.h"
#include "Unit1.h"

#include <QTimer>

int main()
{
    Application->ProcessMessages();
    QTimer::singleShot(100, [] { Form1->Close(); });
    return ProjectMain();
}
