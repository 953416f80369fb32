/*
 * Decides by path whether input is read and output written as a YUV4MPEG2 stream, and rejects
 * output names that no container matches. reads_stream checks in turn for "-", a path that exists
 * but is not a regular file, one that cannot be opened, and then the first ten bytes against the
 * signature.
 */
#include "cli/stream_or_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/common/cli_error.h"
#include "cli/output/av_muxer.h"

namespace cli {

bool reads_stream(const std::string& path) {
    if (path == "-") return true;
    struct stat st {};
    // A path stat cannot reach goes on to fopen.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return true;
    char head[10] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // A file shorter than ten bytes is compared on what was read only, so one holding just "YUV4"
    // counts as a stream.
    return got == 0 || std::memcmp(head, "YUV4MPEG2 ", std::min(got, sizeof head)) == 0;
}

bool writes_stream(const std::string& path) {
    const std::string_view extension = ".y4m";
    if (path == "-" ||
        (path.size() >= extension.size() &&
         path.compare(path.size() - extension.size(), extension.size(), extension) == 0))
        return true;
    // A pipe or a device (/dev/null) takes a stream, as standard output does.
    struct stat st {};
    // A path that does not exist yet is written as a file.
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void check_output_container(const std::string& path) {
    if (names_container(path)) return;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash, so "clip.d/out" has no extension.
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    throw cli_error("output " + in_quotes(path) + ": " +
                    (has_extension ? "no container has the extension " + in_quotes(path.substr(dot))
                                   : std::string("the name has no extension to choose a "
                                                 "container by")) +
                    " (.y4m or - for a YUV4MPEG2 stream)");
}

}  // namespace cli
