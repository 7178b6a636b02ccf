// The host tool's commands. Each takes the arguments after its name and returns the exit status.
#pragma once

namespace quillet::tool {

int ApplyCommand(int argc, char** argv);    // quillet apply PATCH TARGET [--backup] [--force]
int RecoverCommand(int argc, char** argv);  // quillet recover TARGET
int ListCommand(int argc, char** argv);     // quillet list PATCH
int BuildCommand(int argc, char** argv);    // quillet build STUB IPS -o OUT
int InfoCommand(int argc, char** argv);     // quillet info SONG.xm
int RenderCommand(int argc, char** argv);   // quillet render SONG.xm -o OUT.wav [...]
int PlayCommand(int argc, char** argv);     // quillet play SONG.xm [--once]
int DiffCommand(int argc, char** argv);     // quillet diff ORIGINAL MODIFIED -o OUT.ips
int MakeCommand(int argc, char** argv);     // quillet make ORIGINAL MODIFIED -o OUT.exe [...]

}  // namespace quillet::tool
