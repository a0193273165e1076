// The command line that the tools share, read with getopt_long: -h/--help prints the
// tool's help on standard output and -V/--version its version (status 0); -- ends the options;
// a lone - is an operand like any name. A mistake (an unknown option, a missing or refused
// value, a wrong number of operands) prints one line naming the tool and the problem, then a
// hint to --help, on the error stream, and gives status 2. Options and operands may come in any
// order, as with the GNU tools (unless POSIXLY_CORRECT is set).
#ifndef TOOLCOMMANDLINE_H
#define TOOLCOMMANDLINE_H

#include "standardstreams.h"
#include "tobrin.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <string>
#include <vector>

namespace toolcommandline {

enum Status { SUCCESS = 0, FAILURE = 1, BADUSAGE = 2 };

// An option of a tool's own, besides -h/--help and -V/--version.
struct Option {
    const char* name; // the long name, without the dashes
    char letter;      // the one-letter form, or 0 for none
    bool takesvalue;
};

// The tool's name and its help text.
struct Tool {
    const char* name;
    const char* help;
};

// "TOOL: PROBLEM" and the hint on the error stream; the status of bad usage.
inline int badusage(const char* tool, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool, problem.c_str(), tool);
    return BADUSAGE;
}

namespace detail {

constexpr int HELP = 'h';
constexpr int VERSION = 'V';
constexpr int FIRSTLONGONLY = 256; // the codes of options without a letter: 256 + their index

inline int codeof(const std::vector<Option>& options, size_t index) {
    const char letter = options[index].letter;
    return letter ? static_cast<unsigned char>(letter) : FIRSTLONGONLY + static_cast<int>(index);
}

// The index in options of the option with this code, or -1 (help, version, none).
inline int indexof(const std::vector<Option>& options, int code) {
    for (size_t i = 0; i < options.size(); ++i)
        if (codeof(options, i) == code) return static_cast<int>(i);
    return -1;
}

// getopt_long's tables: the letters (":" first, so that a missing value is told apart from an
// unknown option) and the long options, each ending as getopt_long wants.
struct Tables {
    std::string letters = ":hV";
    std::vector<struct option> longs;
};

inline Tables tablesfor(const std::vector<Option>& options) {
    Tables t;
    t.longs.push_back({"help", no_argument, nullptr, HELP});
    t.longs.push_back({"version", no_argument, nullptr, VERSION});
    for (size_t i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        if (o.letter) {
            t.letters += o.letter;
            if (o.takesvalue) t.letters += ':';
        }
        t.longs.push_back(
            {o.name, o.takesvalue ? required_argument : no_argument, nullptr, codeof(options, i)});
    }
    t.longs.push_back({nullptr, 0, nullptr, 0});
    return t;
}

// The option word as the user wrote it, for a message: a long one up to its '=', "-x" for a
// letter. `word` is the argument getopt_long was reading.
inline std::string written(const char* word, int code) {
    if (word && std::strncmp(word, "--", 2) == 0) {
        const char* equals = std::strchr(word, '=');
        return equals ? std::string(word, static_cast<size_t>(equals - word)) : std::string(word);
    }
    return std::string("-") + static_cast<char>(code);
}

} // namespace detail

// Reads the options of argv. Each of the tool's own options goes to take(index in options,
// value or null), which gives an empty text when it takes it, else the problem. The result is
// empty when the run goes on, with the operands in `operands`; else the exit status, after the
// help, the version or a message was printed.
template <class Take>
std::optional<int> readoptions(const Tool& tool, const std::vector<Option>& options, int argc,
                               char** argv, Take take, std::vector<std::string>& operands) {
    const detail::Tables tables = detail::tablesfor(options);
    opterr = 0; // the messages are the tool's own
    optind = 0; // a full restart, so that an entry can run more than once in one process
    for (;;) {
        const int before = optind > 0 ? optind : 1; // the first call starts at argv[1]
        const int code =
            getopt_long(argc, argv, tables.letters.c_str(), tables.longs.data(), nullptr);
        if (code == -1) break;
        // The argument that was being read; getopt_long has moved past it for a long option.
        const char* word = optind > before ? argv[optind - 1] : nullptr;
        if (code == detail::HELP) {
            standardstreams::put(tool.help);
            return SUCCESS;
        }
        if (code == detail::VERSION) {
            standardstreams::print(stdout, "%s (%s)\n", tool.name, MidiFile::version());
            return SUCCESS;
        }
        if (code == ':')
            return badusage(tool.name, detail::written(word, optopt) + " needs a value");
        if (code == '?') {
            // optopt names an option of the tool only when a long one was given a value.
            if (optopt == detail::HELP || optopt == detail::VERSION ||
                detail::indexof(options, optopt) >= 0)
                return badusage(tool.name, detail::written(word, optopt) + " takes no value");
            return badusage(tool.name, "unknown option " + (optopt == 0 && word
                                                                ? std::string(word)
                                                                : detail::written(word, optopt)));
        }
        const int index = detail::indexof(options, code);
        const std::string problem = take(static_cast<size_t>(index), optarg);
        if (!problem.empty()) return badusage(tool.name, problem);
    }
    operands.assign(argv + optind, argv + argc);
    return std::nullopt;
}

// The operands of a tool that reads one file (mididump, sngdump): empty when there is exactly
// one, else the status of bad usage after "missing file operand" or "extra operand 'NAME'".
inline std::optional<int> onefile(const Tool& tool, const std::vector<std::string>& operands) {
    if (operands.empty()) return badusage(tool.name, "missing file operand");
    if (operands.size() > 1) return badusage(tool.name, "extra operand '" + operands[1] + "'");
    return std::nullopt;
}

// The operands of a tool that reads one file and writes another (midicopy, midimerge,
// midiroll): empty when there are exactly two, else the status of bad usage after the message.
inline std::optional<int> inputandoutput(const Tool& tool,
                                         const std::vector<std::string>& operands) {
    if (operands.size() != 2) return badusage(tool.name, "give one input file and one output file");
    return std::nullopt;
}

} // namespace toolcommandline

#endif
