// Work done in child processes, at most N at once, with what each child prints gathered and
// handed back in the order of the jobs, whatever order the children end in.
//
// A child runs job(i) and ends with its result as exit status, its standard output and error
// stream both going to one temporary file of its own (standard output line by line, so the
// lines of both streams stay in the order they were printed). The parent hands every job's end
// to done(i, end) for i = 0, 1, ... in turn, as soon as job i and all jobs before it have ended.
// At most 2N ended jobs wait for an earlier one, so the parent holds at most 2N temporary files
// open; a child holds only its own of them.
//
// No child outlives the run: a signal that ends the parent is passed on to the children first,
// and a child ends when its parent dies (childsignals.h).
#ifndef CHILDJOBS_H
#define CHILDJOBS_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

struct ChildEnd {
    bool exited = false;    // ended by exit (else by a signal, or never started)
    int status = 0;         // the exit status, or the signal's number
    FILE* output = nullptr; // what it printed, read from the start; null when never started
    std::string failure;    // why the child could not be started
};

void runinchildren(size_t count, int parallel, const std::function<int(size_t)>& job,
                   const std::function<void(size_t, const ChildEnd&)>& done);

// The most jobs, up to `wanted`, that runinchildren can run at once under the open-file limit
// (RLIMIT_NOFILE) as the process stands, when a job opens up to `childfiles` descriptors beside
// the standard streams and its temporary file: the parent's 2N temporary files and each child's
// own must fit below the limit. 0 when not even one job fits.
int jobsthatfit(int wanted, int childfiles);

#endif
