/*
 * Hands control to ProjectMain and returns its result as exit status.
 */
#include "Project1.h"

int main() { return ProjectMain(); }
