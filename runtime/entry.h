// What the freestanding runtime asks of the program it runs.
#pragma once

// Runs the program; returns the process's exit code.
int ProgramMain();

// Makes the stack protector's guard value unguessable. Runs first, before any guarded frame
// exists (a frame opened before would fail its check on return).
void SeedStackGuard();

// An allocation failed (`where`: the code that asked). Tells the user and ends the process;
// never returns.
[[noreturn]] void OutOfMemory(const void* where);
