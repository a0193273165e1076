// Runs benchmark commands side by side and prints the table of their times and memory.
//
// The plan comes on standard input, one command a line, fields separated by tabs:
//     TASK  INPUT  BYTES  ROLE  NAME  COMMAND
// Consecutive lines with the same TASK and INPUT form a group. ROLE is "ours" for our own
// programs and "peer" for the others; a peer's row shows our time divided by its time, for
// each of our rows in the group. BYTES is the input's size, for the MB per second.
//
// COMMAND is words separated by blanks, run without a shell: "|" joins a pipeline, "< FILE"
// "> FILE" and "2> FILE" redirect the standard streams (the last stage writes to /dev/null
// unless told otherwise). A command whose run fails counts as failed.
//
// Each group runs in rounds, every command once a round in plan order (A B A B ...). A command
// whose first run took under a second runs the full count of rounds, one under ten seconds
// three, a slower one once; a run that exceeds the time limit is stopped and shown as a lower
// bound. Time is wall-clock from the start to the end of the whole command; peak memory is the
// largest resident set of each process, summed over the stages of a pipeline.
//
// usage: benchrun [-r ROUNDS] [-t SECONDS] < PLAN
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Stage {
    std::vector<std::string> argv;
    std::string input;  // empty: /dev/null
    std::string output; // empty: /dev/null for the last stage
    std::string errors; // empty: inherited
};

struct Command {
    std::string task, input, role, name, text;
    double bytes = 0;
    std::vector<Stage> stages;
    int quota = 0; // rounds to run; 0 until the first run has set it
    std::vector<double> seconds;
    long peakkb = 0;
    bool failed = false;
    bool timedout = false;
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

bool parsecommand(const std::string& text, std::vector<Stage>& stages) {
    std::istringstream in(text);
    std::string word;
    stages.assign(1, Stage{});
    while (in >> word) {
        if (word == "|") {
            stages.push_back(Stage{});
        } else if (word == "<" || word == ">" || word == "2>") {
            std::string file;
            if (!(in >> file)) return false;
            Stage& s = stages.back();
            (word == "<" ? s.input : word == ">" ? s.output : s.errors) = file;
        } else {
            stages.back().argv.push_back(word);
        }
    }
    for (const Stage& s : stages)
        if (s.argv.empty()) return false;
    return true;
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// In the child: the standard input from the pipe, the file or /dev/null; the standard output
// into the pipe, the file or, for the last stage, /dev/null; the error stream kept or into its
// file.
[[noreturn]] void execstage(const Stage& stage, int in, int out) {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &chld, nullptr);
    if (in < 0) in = open(stage.input.empty() ? "/dev/null" : stage.input.c_str(), O_RDONLY);
    if (out < 0)
        out = open(stage.output.empty() ? "/dev/null" : stage.output.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err =
        stage.errors.empty() ? 2 : open(stage.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    std::vector<char*> argv;
    for (const std::string& a : stage.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// One run of a command: its wall time, and whether it succeeded within the limit.
struct Run {
    double seconds = 0;
    long peakkb = 0;
    bool ok = true;
    bool timedout = false;
};

Run runonce(const Command& c, double limit) {
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    Run run;
    std::vector<pid_t> pids;
    const double start = now();
    int previous = -1;
    for (size_t i = 0; i < c.stages.size(); ++i) {
        int fds[2] = {-1, -1};
        const bool last = i + 1 == c.stages.size();
        if (!last && pipe(fds) != 0) {
            run.ok = false;
            break;
        }
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, pids.empty() ? 0 : pids.front());
            if (fds[0] >= 0) close(fds[0]);
            execstage(c.stages[i], previous, last ? -1 : fds[1]);
        }
        if (pid < 0) {
            run.ok = false;
            break;
        }
        setpgid(pid, pids.empty() ? pid : pids.front());
        pids.push_back(pid);
        if (previous >= 0) close(previous);
        if (!last) {
            close(fds[1]);
            previous = fds[0];
        }
    }
    if (previous >= 0) close(previous);

    size_t running = pids.size();
    while (running > 0) {
        int status;
        rusage usage;
        pid_t pid = wait4(-1, &status, WNOHANG, &usage);
        if (pid > 0) {
            --running;
            run.peakkb += usage.ru_maxrss;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.ok = false;
            continue;
        }
        const double left = limit - (now() - start);
        if (left <= 0) {
            if (!run.timedout && !pids.empty()) kill(-pids.front(), SIGKILL);
            run.timedout = true;
        }
        const double wait = left > 0 ? std::min(left, 1.0) : 1.0;
        timespec t{static_cast<time_t>(wait),
                   static_cast<long>((wait - static_cast<time_t>(wait)) * 1e9)};
        sigtimedwait(&chld, nullptr, &t);
    }
    run.seconds = now() - start;
    if (run.timedout) run.ok = false;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int quotafor(double seconds, int rounds) {
    if (seconds < 1) return rounds;
    if (seconds < 10) return std::min(rounds, 3);
    return 1;
}

void rungroup(std::vector<Command*>& group, int rounds, double limit) {
    for (int round = 0; round < rounds; ++round) {
        for (Command* c : group) {
            if (c->failed || (c->quota && round >= c->quota)) continue;
            Run r = runonce(*c, limit);
            if (!r.ok) {
                c->failed = true;
                c->timedout = r.timedout;
                c->seconds.assign(1, r.seconds);
                c->peakkb = std::max(c->peakkb, r.peakkb);
                continue;
            }
            if (!c->quota) c->quota = quotafor(r.seconds, rounds);
            c->seconds.push_back(r.seconds);
            c->peakkb = std::max(c->peakkb, r.peakkb);
        }
    }
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Three significant digits or so, for times and ratios that span many orders of magnitude.
std::string figure(double value) {
    if (value >= 100) return fixed(value, 0);
    if (value >= 10) return fixed(value, 1);
    if (value >= 1) return fixed(value, 2);
    if (value >= 0.1) return fixed(value, 3);
    return fixed(value, 4);
}

void printgroup(const std::vector<Command*>& group) {
    std::vector<const Command*> ours;
    for (const Command* c : group)
        if (c->role == "ours") ours.push_back(c);
    for (const Command* c : group) {
        std::string time, speed, ratio;
        const bool bound = c->timedout;
        const double t = c->seconds.empty() ? 0 : median(c->seconds);
        if (c->failed && !bound) {
            time = "failed";
        } else {
            time = std::string(bound ? ">" : "").append(figure(t * 1000));
            // An empty input (the start-up rows) has no speed to show.
            speed = c->bytes > 0 ? std::string(bound ? "<" : "").append(figure(c->bytes / t / 1e6))
                                 : std::string("-");
        }
        if (c->role != "ours" && (!c->failed || bound)) {
            for (const Command* o : ours) {
                if (o->failed) continue;
                if (!ratio.empty()) ratio += ", ";
                if (ours.size() > 1) ratio += o->name + " ";
                ratio.append(bound ? "<" : "").append(figure(median(o->seconds) / t));
            }
        }
        std::printf("| %-7s | %-13s | %-23s | %4zu | %9s | %8s | %7s | %-30s |\n", c->task.c_str(),
                    c->input.c_str(), c->name.c_str(), c->seconds.size(), time.c_str(),
                    speed.c_str(), fixed(c->peakkb / 1024.0, 1).c_str(), ratio.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    double limit = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-r") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "-t") == 0) limit = std::max(1.0, std::atof(argv[i + 1]));
    }
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);

    std::vector<Command> commands;
    std::string line;
    int lineno = 0;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        ++lineno;
        line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line, '\t');
        Command c;
        if (f.size() != 6 || !parsecommand(f[5], c.stages)) {
            std::fprintf(stderr, "benchrun: plan line %d: TASK INPUT BYTES ROLE NAME COMMAND\n",
                         lineno);
            return 2;
        }
        c.task = f[0];
        c.input = f[1];
        c.bytes = std::atof(f[2].c_str());
        c.role = f[3];
        c.name = f[4];
        c.text = f[5];
        commands.push_back(c);
    }

    std::printf("| %-7s | %-13s | %-23s | %4s | %9s | %8s | %7s | %-30s |\n", "task", "input",
                "program", "runs", "median ms", "MB/s", "peak MB", "ours / this (time)");
    std::printf("|---------|---------------|-------------------------|------|-----------|----------"
                "|---------|--------------------------------|\n");
    std::fflush(stdout);
    int failures = 0;
    for (size_t i = 0; i < commands.size();) {
        std::vector<Command*> group;
        size_t j = i;
        while (j < commands.size() && commands[j].task == commands[i].task &&
               commands[j].input == commands[i].input)
            group.push_back(&commands[j++]);
        rungroup(group, rounds, limit);
        printgroup(group);
        for (const Command* c : group)
            if (c->failed && !c->timedout) {
                std::fprintf(stderr, "benchrun: failed: %s\n", c->text.c_str());
                ++failures;
            }
        i = j;
    }
    return failures ? 1 : 0;
}
