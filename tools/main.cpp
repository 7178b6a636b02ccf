// quillet: the host tool for patch authors and for playing the modules the patches carry.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

constexpr Command kCommands[] = {
    {"apply", quillet::tool::apply, "apply PATCH TARGET [--backup]   write a patch into TARGET in place"},
    {"list", quillet::tool::list, "list PATCH                      show the records of a patch"},
    {"build", quillet::tool::build, "build STUB IPS -o OUT           make a finished patch program"},
    {"info", quillet::tool::info, "info SONG.xm                    show what a module holds"},
    {"render", quillet::tool::render, "render SONG.xm -o OUT.wav [--seconds S] [--once] [--volume V]"},
    {"play", quillet::tool::play, "play SONG.xm [--once]           play a module on the sound device"},
};

void usage(FILE* out) {
    std::fputs("usage: quillet COMMAND [ARGS]\n\ncommands:\n", out);
    for (const Command& command : kCommands) std::fprintf(out, "  %s\n", command.summary);
    std::fputs("\n'quillet COMMAND --help' shows the help of one command.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command& command : kCommands) {
        if (!std::strcmp(argv[1], command.name)) return command.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "quillet: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}
