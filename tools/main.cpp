// quillet: the host tool for patch authors and for playing the modules the patches carry.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "quillet_version.h"
#include "tools/cli_report.h"
#include "tools/commands.h"
#include "platform/utf8_arguments.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* synopsis;
    const char* summary;
};

constexpr Command kCommands[] = {
    {"apply",
     quillet::tool::ApplyCommand,
     "apply PATCH TARGET [-o OUT] [--backup]",
     "write a patch into TARGET"},
    {"recover", quillet::tool::RecoverCommand, "recover TARGET", "put back a target an apply left cut off"},
    {"list", quillet::tool::ListCommand, "list PATCH [--check]", "show the records of a patch"},
    {"diff",
     quillet::tool::DiffCommand,
     "diff ORIGINAL MODIFIED -o OUT.ips",
     "make the smallest IPS or IPS32 patch"},
    {"make",
     quillet::tool::MakeCommand,
     "make ORIGINAL MODIFIED -o OUT.exe",
     "make a patch program in one step"},
    {"build", quillet::tool::BuildCommand, "build [STUB] IPS -o OUT", "make a finished patch program"},
    {"info", quillet::tool::InfoCommand, "info SONG.xm", "show what a module holds"},
    {"render", quillet::tool::RenderCommand, "render SONG.xm -o OUT.wav", "render a module into a WAV file"},
    {"play", quillet::tool::PlayCommand, "play SONG.xm [--loop]", "play a module on the sound device"},
};

constexpr int kUsageStatus = 2;
constexpr int kSynopsisWidth = 40;

void Usage(FILE* out) {
    std::fputs("usage: quillet COMMAND [ARGS]\n       quillet --version\n\ncommands:\n", out);
    for (const Command& command : kCommands)
        std::fprintf(out, "  %-*s %s\n", kSynopsisWidth, command.synopsis, command.summary);
    std::fputs("\n'quillet COMMAND --help' shows the help of one command.\n", out);
}

// Runs one command; nothing it throws gets past here.
int Run(const Command& command, int argc, char** argv) {
    try {
        return command.run(argc, argv);
    } catch (const std::bad_alloc&) {
        return quillet::tool::ReportCommand(command.name, "out of memory");
    } catch (const std::exception& error) {
        return quillet::tool::ReportCommand(command.name, error.what());
    } catch (...) {
        return quillet::tool::ReportCommand(command.name, "failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    argv = quillet::Utf8Arguments(&argc, argv);
    if (argc < 2) {
        Usage(stderr);
        return kUsageStatus;
    }
    const char* first = argv[1];
    if (!std::strcmp(first, "--help") || !std::strcmp(first, "-h")) {
        Usage(stdout);
        return 0;
    }
    if (!std::strcmp(first, "--version") || !std::strcmp(first, "-V")) {
        std::printf("quillet %s\n", QUILLET_VERSION_TEXT);
        return 0;
    }
    for (const Command& command : kCommands) {
        if (!std::strcmp(first, command.name)) return Run(command, argc - 2, argv + 2);
    }
    quillet::tool::ReportCommand(first, "unknown command");
    Usage(stderr);
    return kUsageStatus;
}
