// So that no mistake on the command line and no failure destroys a file the
// user had: every file the tool writes is checked here against those it
// reads and the others it writes, and the output, the preview and the cuts
// file appear under their names whole or not at all. The progress file alone
// is written in place as the run goes, since it is read meanwhile.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A file the tool reads or writes, as the command line names it: a path, or
// "-" for standard input (read) or standard output (written); `role` says
// what it is for in messages ("input", "output", "cuts file", ...).
struct named_file {
    std::string path;
    std::string role;
};

// Throws cli_error, naming both, when `written` (a file the tool is about to
// write) is the same file as `read` (one it reads): the same device and
// inode, so "./clip", symbolic and hard links, and a shell's redirection of
// standard output or input onto the file are all caught. Only a regular file
// is refused. Call it before `written` is opened.
void refuse_same_file(const named_file& written, const named_file& read);

// Throws cli_error, naming both, when two files the tool writes are one: one
// path, whether or not it exists yet, or one file, pipe or socket however it
// is named ("-" and /dev/stdout). Devices (/dev/null) may take both.
void refuse_same_path(const named_file& written, const named_file& other);

// Every check above at once: no file written is one that is read, and no two
// written are one. The first to be refused throws.
void refuse_overlapping_files(const std::vector<named_file>& written,
                              const std::vector<named_file>& read);

// A file the tool writes: a path, or "-" for standard output. A regular file
// (new or existing, or the target of a symbolic link, even one not made yet)
// is written under a temporary name in its folder and takes its name only in
// commit(), flushed to the disk first; until then a file of that name is
// untouched, and an output_file destroyed without commit() removes its
// temporary file. The temporary file's name, ".NAME.velmora-HOST-PID-START-X",
// says which run made it, so that the next run writing a file in that folder
// removes those whose run has ended (a run killed outright leaves its file). The file gets the
// owner and permissions a plain open gives: an existing file's, or for a new
// one those the umask leaves. Standard output, pipes and devices are written
// directly.
class output_file {
public:
    // Throws cli_error ("cannot write <role> '<path>': <reason>") when the
    // file cannot be created, or when it exists in a folder that cannot be
    // written (it could then not be replaced whole).
    output_file(const std::string& path, std::string_view role);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    std::FILE* stream() const { return file_; }
    // The file as messages name it: "'path'" or "standard output".
    const std::string& name() const { return name_; }

    // Flushes, closes, and gives the file its name. Throws cli_error with the
    // system's reason (the temporary file is then removed), output_closed
    // when the reader of a pipe has gone.
    void commit();

private:
    void open_directly();
    void open_temporary(bool replacing);
    [[noreturn]] void fail(int error) const;

    std::string role_;         // "output", "preview", ...
    std::string name_;         // as messages name it
    std::string destination_;  // where the finished file goes (a link's target)
    std::string folder_;       // the destination's
    std::string temporary_;    // while it is written; empty once committed or direct
    std::FILE* file_ = nullptr;
    bool owns_file_ = false;
    int removal_slot_ = -1;
};

// Removes the temporary files of every output not yet committed, so that
// none is left behind. Async-signal-safe: a second Ctrl-C calls it before
// the program ends at once.
void remove_unfinished_outputs() noexcept;

}  // namespace cli
