// quillet: the host tool for patch authors and for playing the modules the patches carry.
#include <cerrno>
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

constexpr char kHelpCommand[] = "help";

constexpr int kUsageStatus = 2;
// Synopses are padded to this width so the summaries line up. The longest now has 38 characters;
// one above 40 would not be cut but would push its own summary to the right.
constexpr int kSynopsisWidth = 40;

void Usage(FILE* out) {
    std::fputs("usage: quillet COMMAND [ARGS]\n       quillet --version\n\ncommands:\n", out);
    for (const Command& command : kCommands)
        std::fprintf(out, "  %-*s %s\n", kSynopsisWidth, command.synopsis, command.summary);
    std::fprintf(
        out, "  %-*s %s\n", kSynopsisWidth, "help [COMMAND]", "show this help or that of one command");
    std::fputs("\n'quillet help COMMAND' or 'quillet COMMAND --help' shows the help of one command.\n", out);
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

const Command* FindCommand(const char* name) {
    for (const Command& command : kCommands) {
        if (!std::strcmp(name, command.name)) return &command;
    }
    return nullptr;
}

int UnknownCommand(const char* name) {
    quillet::tool::ReportCommand(name, "unknown command");
    Usage(stderr);
    return kUsageStatus;
}

// quillet help [COMMAND]: the tool's help, or the command's as its --help gives it.
int Help(int argc, char** argv) {
    if (argc == 0) {
        Usage(stdout);
        return 0;
    }
    if (argc > 1) {
        quillet::tool::ReportCommand(kHelpCommand, "names one command at most");
        Usage(stderr);
        return kUsageStatus;
    }
    const Command* command = FindCommand(argv[0]);
    if (!command) return UnknownCommand(argv[0]);
    char help_option[] = "--help";
    char* arguments[] = {help_option, nullptr};
    return Run(*command, 1, arguments);
}

int Dispatch(int argc, char** argv) {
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
    if (!std::strcmp(first, kHelpCommand)) return Help(argc - 2, argv + 2);
    if (const Command* command = FindCommand(first)) return Run(*command, argc - 2, argv + 2);
    return UnknownCommand(first);
}

// What went to standard output must have reached it: a full disk or a closed pipe behind it
// fails the command, whatever the command itself made of its work.
int FinishStandardOutput(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // A command that failed has said why already (render -o - names the output itself).
    if ((flushed && !std::ferror(stdout)) || status != 0) return status;
    return quillet::tool::ReportFile("standard output", error ? std::strerror(error) : "cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
    argv = quillet::Utf8Arguments(&argc, argv);
    return FinishStandardOutput(Dispatch(argc, argv));
}
