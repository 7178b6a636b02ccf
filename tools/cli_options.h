// The host tool's command-line conventions, shared by every command: `--name value` and
// `--name=value`, `--` ends the options, `-` alone is an operand (standard input or output),
// `--help`/`-h` asks for the command's help.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillet::tool {

struct OptionRule {
    const char* name;   // "--backup"
    const char* alias;  // "-b", or null
    const char* needs;  // what the value is ("a file name"); null for an option without one
};

struct GivenOption {
    const OptionRule* rule;
    const char* value;  // null for an option without a value
};

struct ParsedArgs {
    std::vector<GivenOption> options;  // in command-line order
    std::vector<const char*> operands;

    // The last value given for `name` (later ones win), or null.
    const char* Value(const char* name) const;
    // True when `name` was given at least once.
    bool Has(const char* name) const;
};

enum class ParseOutcome { kParsed, kHelp, kUsageError };

struct CommandSyntax {
    const char* command;  // "render"
    const char* usage;    // the help text; its first line is the synopsis
    const OptionRule* options;
    size_t option_count;
    size_t min_operands;
    size_t max_operands;
};

// Parses argv against `syntax`. kHelp: the help went to standard output. kUsageError: one
// line `quillet: COMMAND: TEXT` and the synopsis went to standard error (exit status 2).
ParseOutcome ParseCommandLine(const CommandSyntax& syntax, int argc, char** argv, ParsedArgs* out);

// Reports a usage fault found after parsing, as ParseCommandLine does; returns 2.
int UsageError(const CommandSyntax& syntax, const std::string& text);

// The exit status for a parse outcome other than kParsed.
inline int ExitStatusOf(ParseOutcome outcome) { return outcome == ParseOutcome::kHelp ? 0 : 2; }

}  // namespace quillet::tool
