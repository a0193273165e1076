// Where a run writes its output (varnel and every tool that writes a file), so that the output
// appears only when the run completes, and a failed or interrupted run leaves an existing file as
// it was and nothing beside it.
//
// Opening. The name is opened as the shell's > opens it, with O_CREAT (but never O_TRUNC), so
// that the kernel applies its own rules and refusals at once: it follows symbolic links under
// fs.protected_symlinks, and refuses another user's file or FIFO in a sticky world-writable
// folder under fs.protected_regular and fs.protected_fifos, as it refuses the shell. The program
// never resolves a link itself. A name that shows nothing at the first look (no file, no link)
// is not opened at all: its folder is, and the file appears only at commit, so that no empty
// file shows under a new name during the run. What the open reached decides the rest:
//
// - A regular file, or a name that does not exist yet: the new contents go into a temporary file
//   in the folder of the file the open reached, written through the descriptor that created it
//   and never opened again by name. It is an unnamed file (O_TMPFILE) where the file system has
//   them and /proc/self/fd can link it in, else a file under a short random name, created
//   exclusively, mode 0600. commit() gives it the owner, group and mode of the file it replaces
//   (where permitted; a new file gets the mode a plain create gives), flushes it to the disk and
//   moves it into place in one step. Until then nothing shows under the output's name.
// - A device that can be positioned (/dev/null, /dev/full, a disk): written directly.
// - Anything else (a pipe, a FIFO, a terminal) and standard output: written in order. The writer
//   writes (and patches) a scratch file (scratchfile.h), which commit() copies out.
//
// No existing file is ever cut or written in place. A regular file that cannot be replaced in
// one step is refused at open(), before anything is converted, and left untouched: its folder
// cannot take the temporary file (no permission to create there), does not let this user
// replace it (sticky or append-only, replacerules.h), or cannot be learned. The folder is
// learned from the name when the name itself is the file, else from the kernel's answer for the
// open descriptor (/proc/self/fd/N), never from a link resolved by the program; without /proc a
// name that is a link is refused so, a link to a file not there yet before the open creates its
// target. Should the rename still fail at commit (a folder changed during the run), the old file
// stays as it was and commit() fails with the reason.
//
// Races. The look at the name and its open are two steps. When the name goes between them, the
// O_CREAT open creates an empty file under it: made with no permissions (mode 0), it is told
// from the file the look saw (an empty file of this user's without permissions, put there in
// between by someone else, would be taken for it), removed again by name at once, and the name
// is then taken as a new one. What can remain: in a folder where others may remove and create
// files, one could put a file of theirs under the name between the check that the name still
// holds the created file and its removal, and lose it. A link to a file that is not there yet
// is opened the same way: the kernel creates the link's target under its rules (as the shell
// would), empty and without permissions until commit() gives the new file the mode of a plain
// create, and a run that does not commit removes it again, as long as it is still that empty
// file (an append-only folder keeps it). The kernel applies its link rules only to an open that
// follows the link, and an open that may create follows it to create the target: so the target
// shows, empty, while such a run goes on.
//
// A generated name (OutputName::GENERATED, outputname.h) is opened with O_NOFOLLOW: a link at
// its last component, or a FIFO, a device or a socket under it, is refused (failure() says what
// is there) and left as it is; only a regular file or a new name is written.
//
// Signals. From open() to the end of the object, the signals that end a run remove a named
// temporary file before the process ends, and a write past the file size limit fails as a full
// disk does (endingsignals.h).
#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include "outputname.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

class OutputFile {
  public:
    explicit OutputFile(const std::string& name, OutputName naming = OutputName::GIVEN);
    ~OutputFile(); // discards what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output by its name, as above; false when the name cannot be written (the open's
    // own error, one of creating the temporary file, or a refusal of the program's own), with
    // errno set and failure() telling why.
    bool open();
    // The output is standard output (the tools' "-"), written in order.
    bool openstandardoutput();
    // Why open() or commit() failed, for the caller's "<name>: <text>": the system's text for
    // the error, or the reason the output was refused ("cannot be replaced safely: ...").
    const std::string& failure() const { return failure_; }

    // A new stream for the writer to write the whole file into, from its start: unbuffered,
    // over a copy of the descriptor the contents go through, for the writer to take over
    // (MidiFile::takestream) and close. Null with errno set when none can be made.
    FILE* newstream() const;
    // Whether the output is the file that standard output goes to, so that a program can keep
    // its other printing off it.
    bool isstandardoutput() const;

    // Starts the disk's writing of the contents the file holds below end, without waiting for
    // it, once a good part of them was written since the last start: where commit() flushes
    // the file to the disk, the flush then finds most of it written. Nothing else changes (a
    // failed write to the disk shows at that flush, as it would have). For a long output, after
    // each of its larger pieces.
    void writebehind(int64_t end);
    // Puts the written contents in place; false with errno set and failure() telling why, the
    // old file then as it was.
    bool commit();
    // Drops the written contents, if not committed: the old file stays as it was.
    void discard();
    // A failed check (exit status 3) discards before the run ends. One object at a time is
    // registered; the registration ends with the object.
    void removeoncheckfailure();

  private:
    enum class Kind { NONE, REPLACE, CREATE, DIRECT, INORDER };

    void installsignals();
    bool openname();
    bool lookat(struct stat& look) const;
    int opennamed() const;
    bool removedcreated(int fd, const struct stat* look);
    bool refuseplanted(mode_t mode);
    bool refuseplanted();
    bool openreached(int fd);
    bool openbeside();
    bool openscratch(Kind kind);
    bool locatefolder();
    bool holdsfile() const;
    bool openfolder(const std::string& folder, const std::string& base);
    bool createtemporary();
    bool refuse(const std::string& text, int error);
    bool failed();
    bool replace();
    bool linkin();
    void settlemode();
    void removetempname();
    void forgettempname();
    void dropcreated();
    void release();

    std::string name_; // as the user gave it
    OutputName naming_;
    std::string failure_; // why open() or commit() failed
    Kind kind_ = Kind::NONE;
    int outfd_ = -1;             // what the open reached (or standard output)
    struct stat old_ = {};       // what outfd_ is, when it is a regular file
    bool createdbyopen_ = false; // the open created the file (through a link to a missing file)
    int folderfd_ = -1;          // the folder of the file (REPLACE, CREATE)
    std::string base_;           // its name in that folder
    int tempfd_ = -1;            // the temporary file beside it, or the scratch file
    std::string tempname_;       // a named temporary file's name; empty for an unnamed one
    int writefd_ = -1;           // the descriptor the contents go through: one of the above
    int64_t behind_ = 0;         // the contents below this are on their way to the disk
    bool done_ = false;          // committed or discarded
    bool signals_ = false;       // endingsignals installed by this object
};

// True when both names exist and are the same file (same device and inode, links followed by
// the kernel).
bool samefile(const std::string& a, const std::string& b);

#endif
