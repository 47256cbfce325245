// The program's own entry, ended at its first painted frame.
#include "FirstPaintExit.h"
#include "Project1.h"

int main()
{
    ExitAfterFirstPaint();
    return ProjectMain();
}
