// The program that the freestanding entry point runs.
#pragma once

// Defined by the program: runs it and returns the process's exit code.
int ProgramMain();
