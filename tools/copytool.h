// What midicopy and midimerge share: the command line with its channel options, and a run that
// reads one MIDI file through a copying reader into a new file. The output appears only when
// the whole input was read and every byte reached the file; a failed run leaves no partial
// output and never destroys an existing file. "-" is standard input as the input and standard
// output as the output; messages name the program and the file ("midicopy: in.mid: ...").
#ifndef COPYTOOL_H
#define COPYTOOL_H

#include "inputfile.h"
#include "outputfile.h"
#include "programmessages.h"
#include "standardstreams.h"
#include "tobrin.h"
#include "toolcommandline.h"
#include "toolreader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace copytool {

enum Status { SUCCESS = 0, FAILURE = 1, BADARGUMENTS = 2 };

// One --map or --drop, channels 0 to 15; `to` is -1 for a drop.
struct ChannelChange {
    int from = 0;
    int to = -1;
};

struct Options {
    std::vector<ChannelChange> changes; // in the order given; a later one wins
    std::string input;
    std::string output;
};

// A channel as the command line gives it, 1 to 16, turned into 0 to 15; -1 when it is not one.
inline int parsechannel(const std::string& text) {
    if (text.empty() || text.size() > 2) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 16 ? value - 1 : -1;
}

// --map FROM=TO and --drop CH (or --map=FROM=TO, --drop=CH), in the order of CHANGES.
enum ChangeOption { MAP, DROP };
inline const std::vector<toolcommandline::Option> CHANGES = {{"map", 0, true}, {"drop", 0, true}};

// The change one --map or --drop asks for, or the problem with its value.
inline std::string parsechange(size_t option, const std::string& value, ChannelChange& change) {
    if (option == DROP) {
        change.from = parsechannel(value);
        change.to = -1;
        if (change.from < 0) return "--drop " + value + ": a channel is a number from 1 to 16";
        return "";
    }
    std::string::size_type eq = value.find('=');
    change.from = eq == std::string::npos ? -1 : parsechannel(value.substr(0, eq));
    change.to = eq == std::string::npos ? -1 : parsechannel(value.substr(eq + 1));
    if (change.from < 0 || change.to < 0)
        return "--map " + value + ": give FROM=TO with two channels from 1 to 16";
    return "";
}

// Reads the arguments into `options`; empty when the run goes on, else the exit status after
// the help, the version or the message about a mistake.
inline std::optional<int> parseoptions(const toolcommandline::Tool& tool, int argc, char** argv,
                                       Options& options) {
    std::vector<std::string> names;
    auto take = [&options](size_t option, const char* value) {
        ChannelChange change;
        std::string problem = parsechange(option, value, change);
        if (problem.empty()) options.changes.push_back(change);
        return problem;
    };
    if (std::optional<int> status =
            toolcommandline::readoptions(tool, CHANGES, argc, argv, take, names))
        return status;
    if (std::optional<int> status = toolcommandline::inputandoutput(tool, names)) return status;
    options.input = names[0];
    options.output = names[1];
    return std::nullopt;
}

// The writer of a tool: the first write error is reported once, naming the program and the
// output ("midicopy: out.mid: write error (maybe disk full)"), and those after it are not. The
// run fails all the same: finish() tells. Its warnings name them too ("midimerge: out.mid:
// warning: generating unrealistic large pause").
class ToolWriter : public MidiWriter {
  public:
    // Its write error is reported once, so its windows reach the file in blocks.
    ToolWriter(const char* program, const char* name, FILE* stream)
        : MidiWriter(name, stream), program_(program), name_(name) {
        writeinblocks();
    }

    void error(const char* text) override {
        if (reported_) return;
        reported_ = true;
        programmessages::report(program_, name_, text);
    }
    void warning(const char* text) override { programmessages::warn(program_, name_, text); }

  private:
    const char* program_;
    const char* name_;
    bool reported_ = false;
};

// Copies options.input into options.output through a reader of class Copier, with the channel
// changes applied. Copier is a ToolReader of a MidiCopier or MidiMergeCopier constructed from
// the program's name, the input's name and its stream, which it takes over, and whose copy()
// reads the whole input and gives 0 when it could not. A copy that stopped is told in one line,
// the reason and that the output was not written.
template <class Copier> int runcopy(const char* program, const Options& options) {
    const char* in = options.input.c_str();
    const char* out = options.output.c_str();
    if (inputfile::sameinputandoutput(options.input, options.output)) {
        std::fprintf(stderr, "%s: %s and %s are the same file\n", program, in, out);
        return BADARGUMENTS;
    }
    FILE* input = inputfile::open(options.input);
    if (!input) {
        programmessages::report(program, options.input, std::strerror(errno));
        return FAILURE;
    }
    std::unique_ptr<Copier> copier(new Copier(program, in, input));
    OutputFile output(options.output);
    if (!(inputfile::isdash(options.output) ? output.openstandardoutput() : output.open())) {
        programmessages::report(program, options.output, output.failure().c_str());
        return FAILURE;
    }
    output.removeoncheckfailure();
    FILE* stream = output.newstream();
    if (!stream) {
        programmessages::report(program, options.output, std::strerror(errno));
        return FAILURE;
    }
    ToolWriter writer(program, out, stream);
    writer.takestream(); // written by position through its descriptor, closed with the writer
    for (const ChannelChange& change : options.changes) {
        if (change.to < 0)
            copier->dropchannel(change.from);
        else
            copier->mapchannel(change.from, change.to);
    }
    copier->setwriter(&writer);
    int read = copier->copy();
    copier->clearwriter();
    bool written = writer.finish();
    if (!read) {
        programmessages::report(program, options.input,
                                copier->reason() + "; " + options.output + " not written");
        return FAILURE;
    }
    if (!written) return FAILURE; // the writer has said why
    if (!output.commit()) {
        programmessages::report(program, options.output, output.failure().c_str());
        return FAILURE;
    }
    return SUCCESS;
}

// Arguments, --help and --version, then the copy.
template <class Copier>
int runprogram(const char* program, const char* help, int argc, char** argv) {
    Options options;
    if (std::optional<int> status = parseoptions({program, help}, argc, argv, options))
        return *status;
    return runcopy<Copier>(program, options);
}

// The whole program, as its entry runs it: what it printed is out when it returns, or the run
// failed saying why.
template <class Copier> int copymain(const char* program, const char* help, int argc, char** argv) {
    standardstreams::begin();
    return standardstreams::finish(program, runprogram<Copier>(program, help, argc, argv));
}

} // namespace copytool

#endif
