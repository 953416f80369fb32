#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "cli/cli_error.h"

namespace cli {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The identity of the file behind `path` ("-": standard input), when it is a
// regular file: nothing else can be written over by mistake and lost.
bool regular_file_identity(const std::string& path, bool is_input, struct stat& st) {
    const int got = is_input && path == "-" ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st);
    return got == 0 && S_ISREG(st.st_mode);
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

// A name for the temporary file beside the destination, drawn afresh on each
// attempt (the open refuses one that exists).
std::string temporary_name(const std::string& folder, const std::string& base) {
    static std::mt19937_64 draw{std::random_device{}() ^ (uint64_t(getpid()) << 32)};
    constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, ' ');
    for (char& c : suffix) c = LETTERS[draw() % (sizeof LETTERS - 1)];
    // Short enough for any file system's name limit, whatever the base.
    constexpr size_t KEPT = 200;
    return folder + "/." + base.substr(0, KEPT) + ".velmora-" + suffix;
}

constexpr int CREATE_ATTEMPTS = 100;

}  // namespace

void refuse_same_file(const std::string& written, std::string_view written_role,
                      const std::string& read, std::string_view read_role) {
    if (written == "-") return;
    struct stat w {
    }, r{};
    if (!regular_file_identity(written, false, w) || !regular_file_identity(read, true, r)) return;
    if (w.st_dev != r.st_dev || w.st_ino != r.st_ino) return;
    const std::string read_name =
        read == "-" ? "standard input" : std::string(read_role) + " " + quoted(read);
    throw cli_error(std::string(written_role) + " " + quoted(written) +
                    " is the same file as the " + read_name + "; nothing was written");
}

void refuse_same_path(const std::string& written, std::string_view written_role,
                      const std::string& other, std::string_view other_role) {
    if (written == "-" || other == "-") return;
    std::error_code ignored;
    // Absolute first: a relative name with no existing part is left as it is.
    const auto resolved = [&ignored](const std::string& path) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
    };
    if (resolved(written) != resolved(other)) return;
    throw cli_error(std::string(written_role) + " " + quoted(written) +
                    " is the same file as the " + std::string(other_role) + " " + quoted(other) +
                    "; nothing was written");
}

output_file::output_file(const std::string& path, std::string_view role)
    : role_(role), name_(path == "-" ? "standard output" : quoted(path)), destination_(path) {
    if (path == "-") {
        file_ = stdout;
        return;
    }
    // A symbolic link stays a link: its target is what a plain open writes.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* target = realpath(path.c_str(), nullptr)) {
            destination_ = target;
            std::free(target);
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
    open_temporary();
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

void output_file::open_temporary() {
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
    folder_ = folder;
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        std::string name = temporary_name(folder == "/" ? "" : folder, base);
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
