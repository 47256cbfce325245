// Ends the process once the first top-level window has been painted, so a whole process can be
// timed from its start to its first frame. Installed as a Qt start-up routine, it reaches the
// application object as soon as it exists, wherever the program creates it.
#pragma once

// Call first thing in main. A process that shows nothing within ten seconds dies of SIGALRM.
void ExitAfterFirstPaint();
