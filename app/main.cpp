#include "Project1.h"
#include "forms.h"

// The forms go before main returns: Qt windows destroyed from a static destructor, once main
// has returned, crashed the program inside Qt on the way out (exit code 139 after Yes).
int main()
{
    int code = ProjectMain();
    delete Application;
    Application = nullptr;
    return code;
}
