// The program's entry: initialise the application, create the main form, run the loop, and
// show whatever escapes in the error box. Always returns 0.
#pragma once

int ProjectMain();

// The guarded block of the entry, around any start-up body; exposed so it can be exercised alone.
int RunGuarded(void (*body)());
