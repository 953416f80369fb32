#include "cli/output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "cli/common/cli_error.h"

namespace cli {

namespace {

// The file as messages name it: its role and path, or which standard stream.
std::string described(const named_file& f, bool written) {
    if (f.path != "-") return f.role + " " + in_quotes(f.path);
    return f.role + (written ? " (standard output)" : " (standard input)");
}

// The identity of the file behind a name; "-" is the open standard stream.
bool identity(const named_file& f, bool written, struct stat& st) {
    if (f.path == "-") return fstat(written ? STDOUT_FILENO : STDIN_FILENO, &st) == 0;
    return stat(f.path.c_str(), &st) == 0;
}

[[noreturn]] void refuse(const named_file& written, const named_file& other, bool other_written) {
    throw cli_error(described(written, true) + " is the same file as the " +
                    described(other, other_written) + "; nothing was written");
}

// The temporary files of unfinished outputs, for a second Ctrl-C to remove.
// Fixed storage, so that the signal handler reads nothing that is freed.
struct pending_removal {
    std::atomic<bool> active{false};
    char path[PATH_MAX] = {};
};
constexpr int REMOVAL_SLOTS = 4;
pending_removal pending[REMOVAL_SLOTS];
static_assert(std::atomic<bool>::is_always_lock_free);

int register_removal(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < REMOVAL_SLOTS; ++i) {
        if (pending[i].active.load()) continue;
        std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
        pending[i].active.store(true);
        return i;
    }
    return -1;
}

void unregister_removal(int slot) {
    if (slot >= 0) pending[slot].active.store(false);
}

// Where a plain open of `path`, a chain of symbolic links that ends at no
// file, makes the file. 0, or the reason it cannot be followed.
int follow_links(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::string target(PATH_MAX, '\0');
        const ssize_t got = readlink(path.c_str(), target.data(), target.size());
        if (got < 0) return errno;
        target.resize(size_t(got));
        // A relative target is relative to the link's folder.
        const size_t slash = path.rfind('/');
        path = target.front() == '/' || slash == std::string::npos
                   ? target
                   : path.substr(0, slash + 1) + target;
    }
    return ELOOP;
}

// Which run made a temporary file: the machine (a hash of its name, as a
// folder may be shared by several), the process, and when that process
// started (so that a later process given the same number is told apart).
struct run_identity {
    uint32_t host = 0;
    long pid = 0;
    unsigned long long start = 0;  // 0: not known
};

// When the process started, in clock ticks since the machine's start; 0 when
// it cannot be read.
unsigned long long process_start(long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return 0;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // The fields after the program's name (which may hold anything) are
    // separated by spaces; the start is the 22nd field, the 20th after it.
    const std::string_view stat(text, got);
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) return 0;
    std::string_view rest = stat.substr(name_end + 1);  // " " and the 3rd field on
    for (int field = 3; field < 22; ++field) {
        const size_t space = rest.find(' ', 1);
        if (space == std::string_view::npos) return 0;
        rest = rest.substr(space);
    }
    unsigned long long start = 0;
    std::from_chars(rest.data() + 1, rest.data() + rest.size(), start);
    return start;
}

const run_identity& this_run() {
    static const run_identity run = [] {
        run_identity r;
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        r.host = 2166136261u;  // FNV-1a: short, and the same on every run
        for (const char* c = host; *c != '\0'; ++c) r.host = (r.host ^ uint8_t(*c)) * 16777619u;
        r.pid = long(getpid());
        r.start = process_start(r.pid);
        return r;
    }();
    return run;
}

constexpr char TEMPORARY_MARK[] = ".velmora-";
// Short enough for any file system's name limit, whatever the base.
constexpr size_t KEPT = 200;

std::string temporary_prefix(const std::string& base) {
    return "." + base.substr(0, KEPT) + TEMPORARY_MARK;
}

// A name for the temporary file beside the destination: the run's identity
// and letters drawn afresh on each attempt (the open refuses one that exists).
std::string temporary_name(const std::string& folder, const std::string& base) {
    static std::mt19937_64 draw{std::random_device{}() ^ (uint64_t(getpid()) << 32)};
    constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string letters(6, ' ');
    for (char& c : letters) c = LETTERS[draw() % (sizeof LETTERS - 1)];
    const run_identity& run = this_run();
    char identity[64];
    std::snprintf(identity, sizeof identity, "%08x-%ld-%llu-", unsigned(run.host), run.pid,
                  run.start);
    return folder + "/" + temporary_prefix(base) + identity + letters;
}

// Reads "HOST-PID-START-LETTERS", as temporary_name() writes it.
bool parse_run(std::string_view s, run_identity& run) {
    const char* p = s.data();
    const char* end = s.data() + s.size();
    const auto field = [&](auto& value, int base) {
        const auto [next, ec] = std::from_chars(p, end, value, base);
        if (ec != std::errc() || next == end || *next != '-') return false;
        p = next + 1;
        return true;
    };
    return field(run.host, 16) && field(run.pid, 10) && field(run.start, 10) && run.pid > 0 &&
           p != end;
}

bool run_has_ended(const run_identity& run) {
    if (kill(pid_t(run.pid), 0) != 0 && errno == ESRCH) return true;
    // The number may have been given to another process since.
    const unsigned long long start = process_start(run.pid);
    return run.start != 0 && start != 0 && start != run.start;
}

// Removes the temporary files in `folder`, of any output, left by runs on
// this machine that have ended without removing them (killed outright), so
// that the next run in that folder clears them whatever it writes. Those of
// runs still going, and of other machines, are left alone. `folder` is ""
// for the root.
void remove_stale_temporaries(const std::string& folder) {
    DIR* listing = opendir(folder.empty() ? "/" : folder.c_str());
    if (listing == nullptr) return;
    const std::string_view mark = TEMPORARY_MARK;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        // ".NAME.velmora-RUN": the last mark, as NAME may hold one too.
        const size_t at = name.rfind(mark);
        run_identity run;
        if (name.empty() || name.front() != '.' || at == std::string_view::npos || at < 2 ||
            !parse_run(name.substr(at + mark.size()), run))
            continue;
        if (run.host != this_run().host || !run_has_ended(run)) continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    closedir(listing);
}

constexpr int CREATE_ATTEMPTS = 100;

}  // namespace

void refuse_same_file(const named_file& written, const named_file& read) {
    struct stat w {
    }, r{};
    if (!identity(written, true, w) || !identity(read, false, r)) return;
    if (!S_ISREG(w.st_mode) || !S_ISREG(r.st_mode)) return;
    if (w.st_dev == r.st_dev && w.st_ino == r.st_ino) refuse(written, read, false);
}

void refuse_same_path(const named_file& written, const named_file& other) {
    if (written.path == "-" && other.path == "-") refuse(written, other, true);
    if (written.path != "-" && other.path != "-") {
        std::error_code ignored;
        // Absolute first: a relative name with no existing part is left as it is.
        const auto resolved = [&ignored](const std::string& path) {
            return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored),
                                                     ignored);
        };
        if (resolved(written.path) == resolved(other.path)) refuse(written, other, true);
    }
    struct stat w {
    }, o{};
    if (!identity(written, true, w) || !identity(other, true, o)) return;
    if (S_ISCHR(w.st_mode) || S_ISBLK(w.st_mode)) return;
    if (w.st_dev == o.st_dev && w.st_ino == o.st_ino) refuse(written, other, true);
}

void refuse_overlapping_files(const std::vector<named_file>& written,
                              const std::vector<named_file>& read) {
    for (size_t i = 0; i < written.size(); ++i) {
        for (const named_file& r : read) refuse_same_file(written[i], r);
        for (size_t j = 0; j < i; ++j) refuse_same_path(written[i], written[j]);
    }
}

output_file::output_file(const std::string& path, std::string_view role)
    : role_(role), name_(path == "-" ? "standard output" : in_quotes(path)), destination_(path) {
    if (path == "-") {
        file_ = stdout;
        return;
    }
    // A symbolic link stays a link: its target is what a plain open writes,
    // and is made if it is not there yet. (A link the system resolves but
    // that names no path, such as /dev/stdout onto a pipe, is opened as it is.)
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (stat(path.c_str(), &st) == 0) {
            if (char* target = realpath(path.c_str(), nullptr)) {
                destination_ = target;
                std::free(target);
            }
        } else if (errno == ENOENT) {
            if (const int error = follow_links(destination_); error != 0) fail(error);
        } else {
            fail(errno);  // a loop of links, a folder that cannot be searched
        }
    }
    const bool exists = stat(destination_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a pipe, or a folder (which the open refuses).
        open_directly();
        return;
    }
    // Renaming would replace a file that a plain open may not write.
    if (exists && faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
    open_temporary(exists);
    if (exists) {
        // The owner where the system lets it be kept, and the file's permissions.
        const int fd = fileno(file_);
        if (st.st_uid != geteuid() || st.st_gid != getegid())
            if (fchown(fd, st.st_uid, st.st_gid) != 0) { /* kept as the tool's own */
            }
        if (fchmod(fd, st.st_mode & 07777) != 0) { /* the umask's permissions stay */
        }
    }
}

output_file::~output_file() {
    if (file_ != nullptr && owns_file_) std::fclose(file_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
    unregister_removal(removal_slot_);
}

void output_file::fail(int error) const {
    throw cli_error("cannot write " + role_ + " " + name_ + ": " + std::strerror(error));
}

void output_file::open_directly() {
    file_ = std::fopen(destination_.c_str(), "wb");
    if (file_ == nullptr) fail(errno);
    owns_file_ = true;
}

void output_file::open_temporary(bool replacing) {
    const size_t slash = destination_.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : destination_.substr(0, slash);
    const std::string base =
        slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        open_directly();  // not a file's name: the open says why
        return;
    }
    // A file that may be written in a folder that may not: replacing it
    // whole is not possible, and writing it in place would lose it to any
    // failure part-way.
    if (replacing && faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        errno == EACCES)
        throw cli_error("cannot write " + role_ + " " + name_ +
                        ": its folder is not writable, and an existing file is only replaced "
                        "whole, by a new one written beside it");
    folder_ = folder;
    const std::string beside = folder == "/" ? "" : folder;
    remove_stale_temporaries(beside);
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::string name = temporary_name(beside, base);
        // Mode 0666 as a plain open gives, so that the umask (and a folder's
        // default access list) decides the new file's permissions.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(errno);
        }
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            const int error = errno;
            close(fd);
            unlink(name.c_str());
            fail(error);
        }
        owns_file_ = true;
        temporary_ = std::move(name);
        removal_slot_ = register_removal(temporary_);
        return;
    }
    fail(EEXIST);
}

void output_file::commit() {
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    file_ = nullptr;
    int error = 0;
    if (std::fflush(file) != 0) error = errno;
    // On the disk before it takes the name, so that a crash cannot leave an
    // empty file where the old one was. Some files (a device) cannot be synced.
    if (error == 0 && !temporary_.empty() && fsync(fileno(file)) != 0 && errno != EINVAL)
        error = errno;
    if (owns_file_ && std::fclose(file) != 0 && error == 0) error = errno;
    if (error == EPIPE) throw output_closed();
    if (error != 0) fail(error);
    if (temporary_.empty()) return;

    if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) fail(errno);
    temporary_.clear();
    unregister_removal(removal_slot_);
    removal_slot_ = -1;
    // The new name on the disk too, where the folder can be synced.
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        if (fsync(folder) != 0) { /* the file is whole; only its name may lag */
        }
        close(folder);
    }
}

void remove_unfinished_outputs() noexcept {
    for (pending_removal& p : pending)
        if (p.active.load()) unlink(p.path);
}

}  // namespace cli
