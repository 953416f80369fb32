// A stand-in for the editor that loads the filter, checks its record, plays
// one editing session and writes down what happened: calls.log (callbacks
// and service calls, written as they happen) and frames.bin (every picture
// it took back, 16-bit little-endian y, cb, cr). On Windows it loads the
// module file the way the editor does; on Linux it uses the plug-in linked in.
//
//   play_host[.exe] [MODULE] OUTPUT_DIR      (MODULE on Windows only)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_scenario.h"
#include "record_check.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "host/host_adapter.h"
#endif

namespace {

#ifdef _WIN32
// A fault inside the module ends the run with its code and address, not
// with a dialog nobody can answer.
LONG WINAPI report_fault(EXCEPTION_POINTERS* e) {
    std::fprintf(stderr, "fault 0x%08lx at %p during the session (see calls.log)\n",
                 e->ExceptionRecord->ExceptionCode, e->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    ExitProcess(3);
}

HMODULE module = nullptr;

// The module's filter record, loaded as the editor loads a plug-in.
const editor::filter* load_filter(const char* path) {
    module = LoadLibraryA(path);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
        return nullptr;
    }
    using get_filter_table_fn = editor::filter* (*)();
    // Through void (*)(), the type that stands for any function.
    const auto get_filter_table = reinterpret_cast<get_filter_table_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetFilterTable")));
    if (get_filter_table == nullptr) {
        std::fprintf(stderr, "%s exports no GetFilterTable\n", path);
        return nullptr;
    }
    return get_filter_table();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    if (argc != 3) {
        std::fprintf(stderr, "usage: play_host MODULE OUTPUT_DIR\n");
        return 2;
    }
    SetUnhandledExceptionFilter(report_fault);
    const editor::filter* table = load_filter(argv[1]);
    const std::string out_dir = argv[2];
#else
    if (argc != 2) {
        std::fprintf(stderr, "usage: play_host OUTPUT_DIR\n");
        return 2;
    }
    const auto* table = reinterpret_cast<const editor::filter*>(GetFilterTable());
    const std::string out_dir = argv[1];
#endif
    if (table == nullptr) {
        std::fprintf(stderr, "no filter record\n");
        return 1;
    }
    const auto problems = play::check_record(*table);
    for (const auto& p : problems) std::fprintf(stderr, "filter record: %s\n", p.c_str());
    if (!problems.empty()) return 1;

    std::error_code ignored;
    std::filesystem::create_directories(out_dir, ignored);
    std::ofstream calls(out_dir + "/calls.log", std::ios::binary);
    const play::session_record record = play::play_session(*table, [&](const std::string& line) {
        calls << line << '\n' << std::flush;
    });
#ifdef _WIN32
    FreeLibrary(module);
#endif
    std::ofstream frames(out_dir + "/frames.bin", std::ios::binary);
    frames.write(reinterpret_cast<const char*>(record.frames.data()),
                 std::streamsize(record.frames.size()));
    if (!calls || !frames) {
        std::fprintf(stderr, "cannot write to %s\n", out_dir.c_str());
        return 1;
    }
    if (!record.failure.empty()) {
        std::fprintf(stderr, "session: %s\n", record.failure.c_str());
        return 1;
    }
    std::printf("record ok; session: %zu bytes of calls, %zu bytes of frames\n",
                record.calls.size(), record.frames.size());
    return 0;
}
