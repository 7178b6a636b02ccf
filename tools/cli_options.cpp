#include "tools/cli_options.h"

#include <cstdio>
#include <cstring>

#include "tools/cli_report.h"

namespace quillet::tool {

namespace {

constexpr char kEndOfOptions[] = "--";

bool IsHelp(const char* arg) { return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"); }

// An argument that names an option: "-x", "--xy"; "-" alone is an operand.
bool LooksLikeOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// Matches whole names only, with no abbreviations. The alias is tested for null first because a
// std::string must not be compared with a null pointer.
const OptionRule* FindOption(const CommandSyntax& syntax, const std::string& name) {
    for (size_t i = 0; i < syntax.option_count; ++i) {
        const OptionRule& rule = syntax.options[i];
        if (name == rule.name || (rule.alias && name == rule.alias)) return &rule;
    }
    return nullptr;
}

std::string Synopsis(const char* usage) {
    const char* end = std::strchr(usage, '\n');
    return end ? std::string(usage, static_cast<size_t>(end - usage)) : std::string(usage);
}

}  // namespace

const char* ParsedArgs::Value(const char* name) const {
    const char* found = nullptr;
    for (const GivenOption& given : options) {
        if (!std::strcmp(given.rule->name, name)) found = given.value;
    }
    return found;
}

bool ParsedArgs::Has(const char* name) const {
    for (const GivenOption& given : options) {
        if (!std::strcmp(given.rule->name, name)) return true;
    }
    return false;
}

int UsageError(const CommandSyntax& syntax, const std::string& text) {
    ReportCommand(syntax.command, text.c_str());
    std::fprintf(stderr, "%s\n", Synopsis(syntax.usage).c_str());
    return 2;
}

ParseOutcome ParseCommandLine(const CommandSyntax& syntax, int argc, char** argv, ParsedArgs* out) {
    *out = ParsedArgs{};
    bool options_ended = false;
    // Starts at 0, so argv must begin after the command's own name.
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (options_ended || !LooksLikeOption(arg)) {
            out->operands.push_back(arg);
            continue;
        }
        // Tested before the lookup, which would refuse it as unknown. A second "--" is an operand,
        // since options have ended by then.
        if (!std::strcmp(arg, kEndOfOptions)) {
            options_ended = true;
            continue;
        }
        // Help wins over faults further along and over missing operands, but not over a fault
        // already met.
        if (IsHelp(arg)) {
            std::fputs(syntax.usage, stdout);
            return ParseOutcome::kHelp;
        }
        std::string name = arg;
        const char* inline_value = nullptr;
        // Only double-dash names split, at the first '=': "--output=a=b" gives "--output" and
        // "a=b", while "-o=x" is looked up whole.
        if (const char* equals = std::strchr(arg, '='); equals && arg[1] == '-') {
            name.assign(arg, static_cast<size_t>(equals - arg));
            inline_value = equals + 1;
        }
        const OptionRule* rule = FindOption(syntax, name);
        if (!rule) {
            UsageError(syntax, "unknown option '" + name + "'");
            return ParseOutcome::kUsageError;
        }
        const char* value = nullptr;
        if (rule->needs) {
            if (inline_value) {
                value = inline_value;
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, so "--output --force" names a
                // file "--force"; the increment keeps it from being parsed again.
                value = argv[++i];
            } else {
                UsageError(syntax, name + " needs " + rule->needs);
                return ParseOutcome::kUsageError;
            }
        } else if (inline_value) {
            UsageError(syntax, name + " takes no value");
            return ParseOutcome::kUsageError;
        }
        out->options.push_back(GivenOption{rule, value});
    }
    if (out->operands.size() < syntax.min_operands) {
        UsageError(syntax, out->operands.empty() ? "nothing given" : "too few arguments");
        return ParseOutcome::kUsageError;
    }
    if (out->operands.size() > syntax.max_operands) {
        // Indexes count from 0, so this is the first surplus operand: with a maximum of 2, the
        // third one.
        UsageError(syntax, std::string("unexpected argument '") + out->operands[syntax.max_operands] + "'");
        return ParseOutcome::kUsageError;
    }
    return ParseOutcome::kParsed;
}

}  // namespace quillet::tool
