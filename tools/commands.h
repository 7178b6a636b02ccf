// The host tool's commands. Each takes the arguments after its name and returns the exit status.
#pragma once

namespace quillet::tool {

int apply(int argc, char** argv);    // quillet apply PATCH TARGET [--backup] [--force]
int recover(int argc, char** argv);  // quillet recover TARGET
int list(int argc, char** argv);     // quillet list PATCH
int build(int argc, char** argv);    // quillet build STUB IPS -o OUT
int info(int argc, char** argv);     // quillet info SONG.xm
int render(int argc, char** argv);   // quillet render SONG.xm -o OUT.wav [...]
int play(int argc, char** argv);     // quillet play SONG.xm [--once]
int diff(int argc, char** argv);     // quillet diff ORIGINAL MODIFIED -o OUT.ips
int make(int argc, char** argv);     // quillet make ORIGINAL MODIFIED -o OUT.exe [...]

}  // namespace quillet::tool
