// varnel --all: the form's options, the look at each input that finds its songs and names their
// outputs, the conversions in child processes, and the line printed for each song.
#include "allsongs.h"

#include "childjobs.h"
#include "escaped.h"
#include "report.h"
#include "run.h"
#include "songfacts.h"
#include "songfile.h"
#include "songname.h"
#include "standardstreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

const char ALLSONGSHELP[] =
    "usage: varnel --all [-v] [-j N] [--max-size MIB] FILE.sng... DIR\n"
    "Converts every song that holds data, of every SNG file named, into folder DIR (created\n"
    "when missing): one MIDI file per song, named STEM-N-NAME.mid from the file's name without\n"
    "its folders and extension, the song number and the song's name (bytes other than letters,\n"
    "digits, '-' and '_' become '_'; a name given twice gets -2, -3, ... before .mid). Each\n"
    "file is what varnel -song N FILE.sng DIR/STEM-N-NAME.mid writes. One line per song on the\n"
    "error stream (in file names, bytes outside printable ASCII and '\\' shown as \\xNN):\n"
    "  FILE song N 'NAME' -> DIR/STEM-N-NAME.mid\n"
    "or, when the song could not be converted, the reason after FILE song N 'NAME': . A file\n"
    "that is not a regular SNG file, a damaged song, or an output that would replace an input\n"
    "of the run is reported and the run goes on. A signal that ends the run ends every\n"
    "conversion first and leaves nothing of them behind.\n"
    "\n"
    "  -v, --verbose  print each song's report (the lines of varnel -song N, all on the\n"
    "                 error stream) before its line\n"
    "  -j, --jobs N   convert up to N songs at once (1 to 64, default 1; fewer when the\n"
    "                 open-file limit does not allow N); what is printed and written is the\n"
    "                 same for any N\n"
    "  --max-size MIB the most MIDI one song may make, in MiB (1 to 2048, default 64); a song\n"
    "                 that would make more is not written and fails\n"
    "  -h, --help     show this form's help\n"
    "\n"
    "Exit status: 0 every song converted, 1 a file or a song failed (or the open-file limit\n"
    "leaves no room for one conversion), 2 bad arguments.\n";

namespace {

constexpr int MOSTJOBS = 64;
// --max-size in MiB: 2048 stands for the most a MIDI file holds (2 GiB less one byte).
constexpr int MOSTMIB = 2048;

int32_t boundofmib(int mib) {
    return mib >= MOSTMIB ? LARGESTBOUND : static_cast<int32_t>(mib) << 20;
}

// The descriptors that a song's conversion opens at most, beside the standard streams and the
// file its child prints into: four (the output as it stands, its folder, the temporary file
// beside it and the writer's copy of that; the input is closed before them), and two in reserve
// for the output's ways of opening to change, so that no song ever fails for the open-file limit.
constexpr int CONVERSIONFILES = 6;

struct AllOptions {
    bool help = false;
    bool verbose = false;
    int jobs = 1;
    int32_t bound = SONGBOUND;
    std::vector<std::string> inputs;
    std::string folder;
};

int badarguments(const std::string& problem) {
    std::fprintf(stderr, "varnel: %s\nTry 'varnel --all --help'.\n", problem.c_str());
    return 2;
}

// A whole number from 1 to most, or 0.
int countupto(const char* text, int most) {
    int value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
        if (value > most) return 0;
    }
    return value;
}

// The options after --all, then the names; 0 when the run goes on, else the exit status after
// the message.
int readalloptions(int argc, char** argv, AllOptions& options) {
    constexpr int MAXSIZE = 256; // --max-size, which has no one-letter form
    static const option LONGOPTIONS[] = {{"verbose", no_argument, nullptr, 'v'},
                                         {"jobs", required_argument, nullptr, 'j'},
                                         {"max-size", required_argument, nullptr, MAXSIZE},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    // getopt_long reads argv[1] on as options and arguments; --all stands where the program's
    // name would.
    const int count = argc - 1;
    char** args = argv + 1;
    optind = 0; // a fresh scan, also when called again in one process
    opterr = 0;
    for (int c; (c = getopt_long(count, args, ":vj:h", LONGOPTIONS, nullptr)) != -1;) {
        switch (c) {
        case 'v':
            options.verbose = true;
            break;
        case 'j':
            options.jobs = countupto(optarg, MOSTJOBS);
            if (options.jobs == 0)
                return badarguments(std::string("-j ") + optarg +
                                    ": give a number of jobs from 1 to " +
                                    std::to_string(MOSTJOBS));
            break;
        case MAXSIZE: {
            const int mib = countupto(optarg, MOSTMIB);
            if (mib == 0)
                return badarguments(std::string("--max-size ") + optarg +
                                    ": give a number of MiB from 1 to " + std::to_string(MOSTMIB));
            options.bound = boundofmib(mib);
            break;
        }
        case 'h':
            options.help = true;
            return 0;
        case ':':
            return badarguments(std::string("option ") + args[optind - 1] + " needs a value");
        default:
            return badarguments(optopt ? std::string("unknown option -") + static_cast<char>(optopt)
                                       : std::string("unknown option ") + args[optind - 1]);
        }
    }
    if (count - optind < 2) return badarguments("give one or more SNG files and a folder");
    for (int i = optind; i < count - 1; ++i) options.inputs.push_back(args[i]);
    options.folder = args[count - 1];
    return 0;
}

// Creates the folder when it is missing; false after the message.
bool makefolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    std::fprintf(stderr, "varnel: %s: %s\n", escaped::unquoted(folder).c_str(),
                 std::strerror(error == EEXIST ? ENOTDIR : error));
    return false;
}

// An input opened for reading, or why not; and what its name is, when it exists.
struct OpenedInput {
    FILE* file = nullptr;
    std::string why;
    bool exists = false;
    struct stat st = {};
};

// Why a file that is not a regular one is no input.
const char* notregular(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                               : "not a regular file (every song of it is read from the file)";
}

// The input opened for reading when it is a regular file: each song of it is read from the file
// again, which a pipe would not give twice. Anything else is refused before it is opened (a FIFO
// would wait for a writer), and the open itself does not wait either, in case the name was
// replaced in between.
OpenedInput openregular(const std::string& name) {
    OpenedInput input;
    input.exists = ::stat(name.c_str(), &input.st) == 0;
    if (!input.exists) {
        input.why = std::strerror(errno);
        return input;
    }
    if (!S_ISREG(input.st.st_mode)) {
        input.why = notregular(input.st);
        return input;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        input.why = std::strerror(errno);
        return input;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        input.why = std::strerror(errno);
    } else if (!S_ISREG(opened.st_mode)) {
        input.why = notregular(opened);
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
               !(input.file = ::fdopen(fd, "rb"))) {
        input.why = std::strerror(errno);
    }
    if (!input.file) ::close(fd);
    return input;
}

// One song to convert.
struct Conversion {
    size_t input = 0; // index of its file
    int16_t song = 0;
    std::string name; // the song's name bytes
    std::string output;
};

// A song that holds data: its number and its name's bytes.
struct FoundSong {
    int16_t song = 0;
    std::string name;
};

// What the look at one input found: its songs that hold data, or the line that tells why it
// has none; and the file it names, when there is one. The look reads the fixed records alone,
// a few KB however large the file: the run's first conversion starts after the look at every
// input, and each conversion reads its song's blocks itself.
struct InputLook {
    std::vector<FoundSong> songs;
    std::string message;
    bool failed = false;
    bool exists = false;
    struct stat st = {};
};

InputLook lookat(const std::string& input) {
    InputLook look;
    const OpenedInput opened = openregular(input);
    look.exists = opened.exists;
    look.st = opened.st;
    const std::string shown = escaped::unquoted(input);
    if (!opened.file) {
        look.message = shown + ": " + opened.why;
        look.failed = true;
        return look;
    }
    SongFile file;
    file.loadfixedpart(opened.file);
    std::fclose(opened.file);
    SngHead head;
    file.readhead(head);
    SngParam params[SNGSONGS];
    SngAddressTable adr;
    if (!head.iskorg()) {
        look.message = shown + " is not a korg file";
        look.failed = true;
    } else if (!readfixedrecords(file, params, adr)) {
        look.message = shown + ": too short for an SNG file (" + std::to_string(file.size()) +
                       " bytes; its fixed part is " + std::to_string(SNGDATAOFS) + ")";
        look.failed = true;
    } else {
        for (int16_t song = 0; song < SNGSONGS; ++song)
            if (holdsdata(adr, song)) look.songs.push_back({song, params[song].name()});
        if (look.songs.empty()) look.message = shown + ": no song holds data";
    }
    return look;
}

std::string infolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path != "/") path += '/';
    return path + name;
}

// The last bytes of what a child printed: all of it up to `keep` bytes, else at least the last
// `keep`; `cut` tells whether bytes before them were dropped.
std::string tailof(FILE* output, size_t keep, bool& cut) {
    std::string tail;
    cut = false;
    char block[65536];
    for (size_t n; output && (n = std::fread(block, 1, sizeof block, output)) > 0;) {
        tail.append(block, n);
        if (tail.size() > 2 * keep) {
            tail.erase(0, tail.size() - keep);
            cut = true;
        }
    }
    return tail;
}

// Where the line of `text` that ends at `end` (its newline, or the end of the text) starts:
// after the newline before it, or before that when the line starts with one of `names` (the
// child prints a file's name at the start of a line) and the name holds newlines.
size_t linestart(const std::string& text, size_t end, bool cut,
                 const std::vector<std::string>& names) {
    const size_t newline = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    for (const std::string& name : names) {
        const size_t last = name.rfind('\n');
        if (last == std::string::npos || start < last + 1) continue;
        const size_t from = start - (last + 1);
        if (name.size() <= end - from && text.compare(from, name.size(), name) == 0 &&
            (from > 0 ? text[from - 1] == '\n' : !cut))
            return from;
    }
    return start;
}

// A line of a child as its run shows it: a file's name at its start (the longest of `names`
// that starts it) escaped as file names are, the rest, the program's own text, as it is.
std::string shownline(const std::string& line, const std::vector<std::string>& names) {
    const std::string* start = nullptr;
    for (const std::string& name : names)
        if (!name.empty() && line.compare(0, name.size(), name) == 0 &&
            (!start || name.size() > start->size()))
            start = &name;
    return start ? escaped::unquoted(*start) + line.substr(start->size()) : line;
}

// Why a conversion failed: the last line its child printed (the failed check's text, the
// output's or the input's error; never a report line, which precede them), or how it ended.
// The input's or the output's name at its start is shown escaped, newlines and all.
std::string reason(const ChildEnd& end, const std::vector<std::string>& names) {
    if (!end.failure.empty()) return end.failure;
    size_t keep = 65536;
    for (const std::string& name : names) keep += name.size();
    bool cut = false;
    const std::string text = tailof(end.output, keep, cut);
    for (size_t at = text.size();;) {
        const size_t start = linestart(text, at, cut, names);
        const std::string line = text.substr(start, at - start);
        if (!line.empty() && line != "Abnormal program termination") return shownline(line, names);
        if (start == 0) break;
        at = start - 1; // the newline before the line
    }
    if (!end.exited) return "ended by signal " + std::to_string(end.status);
    return "exit status " + std::to_string(end.status);
}

void copyout(FILE* from) {
    char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, from)) > 0;)
        std::fwrite(block, 1, n, stderr);
}

// The run over the inputs: the look at each, then the conversions; the exit status.
class AllSongs {
  public:
    explicit AllSongs(const AllOptions& options) : options_(options) {}

    // With `jobs` children at most, as many as the open-file limit allows.
    int run(int jobs) {
        lookatinputs();
        runinchildren(
            conversions_.size(), jobs, [this](size_t i) { return convert(conversions_[i]); },
            [this](size_t i, const ChildEnd& end) { ended(conversions_[i], end); });
        messagesbefore(inputmessages_.size());
        return failed_ ? 1 : 0;
    }

  private:
    void lookatinputs() {
        UniqueNames names;
        for (size_t i = 0; i < options_.inputs.size(); ++i) {
            const std::string& input = options_.inputs[i];
            InputLook look = lookat(input);
            inputmessages_.push_back(look.message);
            inputfailed_.push_back(look.failed);
            inputnames_.insert(input);
            if (look.exists) inputfiles_.insert({look.st.st_dev, look.st.st_ino});
            for (const FoundSong& song : look.songs) {
                const std::string name = names.give(songfilename(input, song.song, song.name));
                conversions_.push_back({i, song.song, song.name, infolder(options_.folder, name)});
            }
        }
    }

    // Whether writing `output` would replace an input of the run: the single-song form's test
    // of its input and output (the same name, or both names of one file), against every input.
    bool isaninput(const std::string& output) const {
        struct stat st;
        return inputnames_.count(output) > 0 ||
               (::stat(output.c_str(), &st) == 0 && inputfiles_.count({st.st_dev, st.st_ino}) > 0);
    }

    // In the child: the single-song form, its report silenced unless -v, with an output that
    // is no input of the run, on the name made up here, which is never followed through a link
    // planted under it, and an input that is still a regular file (opened without waiting).
    int convert(const Conversion& c) const {
        silencereport(!options_.verbose);
        const std::string& input = options_.inputs[c.input];
        if (isaninput(c.output)) {
            std::fprintf(stderr, "%s: cannot convert sng to same file (an input of this run)\n",
                         c.output.c_str());
            return 1;
        }
        const OpenedInput opened = openregular(input);
        if (!opened.file) {
            std::fprintf(stderr, "%s: %s\n", input.c_str(), opened.why.c_str());
            return 1;
        }
        return convertsonginput(opened.file, input.c_str(), c.song, c.output.c_str(),
                                {options_.bound, OutputName::GENERATED});
    }

    void ended(const Conversion& c, const ChildEnd& end) {
        messagesbefore(c.input);
        const bool converted = end.exited && end.status == 0;
        if (options_.verbose && end.output) copyout(end.output);
        if (end.output) std::rewind(end.output);
        // The song's name quoted as sngdump lists it, the file names escaped (escaped.h).
        const std::string& input = options_.inputs[c.input];
        std::string line = escaped::unquoted(input) + " song " + std::to_string(c.song) + " " +
                           escaped::quoted(c.name, '\'');
        line += converted ? " -> " + escaped::unquoted(c.output)
                          : ": " + reason(end, {input, c.output});
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        if (!converted) failed_ = true;
    }

    // The lines of the inputs before input `upto` that have not been printed.
    void messagesbefore(size_t upto) {
        for (; printedinputs_ < upto; ++printedinputs_) {
            if (!inputmessages_[printedinputs_].empty())
                std::fprintf(stderr, "%s\n", inputmessages_[printedinputs_].c_str());
            if (inputfailed_[printedinputs_]) failed_ = true;
        }
    }

    const AllOptions& options_;
    std::vector<Conversion> conversions_;
    std::vector<std::string> inputmessages_; // per input: its line, or empty
    std::vector<bool> inputfailed_;
    std::set<std::string> inputnames_;             // the inputs' names
    std::set<std::pair<dev_t, ino_t>> inputfiles_; // and the files they name, when they exist
    size_t printedinputs_ = 0;
    bool failed_ = false;
};

} // namespace

bool isallsongsform(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "--all") == 0;
}

int allsongsmain(int argc, char** argv) {
    AllOptions options;
    if (int status = readalloptions(argc, argv, options)) return status;
    if (options.help) {
        standardstreams::put(ALLSONGSHELP);
        return 0;
    }
    const int jobs = jobsthatfit(options.jobs, CONVERSIONFILES);
    if (jobs == 0) {
        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        std::fprintf(stderr,
                     "varnel: too few open files allowed (ulimit -n %llu) to convert a song\n",
                     static_cast<unsigned long long>(limit.rlim_cur));
        return 1;
    }
    if (!makefolder(options.folder)) return 1;
    return AllSongs(options).run(jobs);
}
