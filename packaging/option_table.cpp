// The tool's options as the files users install need them, from the tables
// the tool itself reads (cli/options/options.h, nr/controls.h):
//   option_table completion TEMPLATE OUT   writes the bash completion
//   option_table values OPTION             prints the names OPTION takes
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/options/options.h"

namespace {

// Adds `between` only once `text` already holds something, so {"a", "b"} with " | " gives "a | b",
// one word gives that word alone and an empty list gives "".
std::string joined(const std::vector<std::string_view>& words, std::string_view between) {
    std::string text;
    for (const std::string_view w : words)
        text += (text.empty() ? "" : std::string(between)) + std::string(w);
    return text;
}

// The arms of the completion's `case $prev in`: the names a choice takes,
// file names for a file.
std::string value_cases(const std::vector<cli::option_entry>& options) {
    std::string arms;
    // Every option that takes a file goes into one arm, whose pattern joins their names with " |
    // ", instead of one arm each.
    std::vector<std::string_view> files;
    for (const cli::option_entry& o : options) {
        // Each choice gets its own arm that completes from its value names with compgen -W, then
        // returns so no later arm is tried.
        if (o.kind == cli::value_kind::choice)
            arms += "        " + std::string(o.name) + ")\n            COMPREPLY=($(compgen -W '" +
                    joined(o.values, " ") + "' -- \"$cur\"))\n            return ;;\n";
        if (o.kind == cli::value_kind::file) files.push_back(o.name);
    }
    // The file arm is written only when some option takes a file, so no arm has an empty pattern.
    if (!files.empty())
        arms +=
            "        " + joined(files, " | ") + ")\n            _filedir\n            return ;;\n";
    return arms;
}

// Fills the template's four placeholders from the option table and writes the result to
// `out_path`. Returns 1 after a message on any failure, else 0.
int write_completion(const char* template_path, const char* out_path) {
    std::ifstream in(template_path);
    std::stringstream text;
    text << in.rdbuf();
    // A template that cannot be opened leaves `in` failed. An empty but readable template passes
    // here and fails below for lack of a placeholder.
    if (!in) {
        std::fprintf(stderr, "option_table: cannot read %s\n", template_path);
        return 1;
    }
    const std::vector<cli::option_entry> options = cli::every_option();
    std::vector<std::string_view> all, with_value, image;
    for (const cli::option_entry& o : options) {
        all.push_back(o.name);
        // Any option that takes a value of any kind is listed here, choices and files alike.
        if (o.kind != cli::value_kind::none) with_value.push_back(o.name);
        if (o.kind == cli::value_kind::frame_and_png) image.push_back(o.name);
    }
    const std::pair<std::string_view, std::string> fields[] = {
        {"@VELMORA_OPTIONS@", joined(all, " ")},
        {"@VELMORA_VALUE_OPTIONS@", joined(with_value, " ")},
        {"@VELMORA_VALUE_CASES@", value_cases(options)},
        {"@VELMORA_IMAGE_OPTIONS@", joined(image, " | ")},
    };
    std::string out = text.str();
    // Only the first occurrence of each placeholder is replaced. A missing one stops the run
    // before the output file is opened, so no partial file is written.
    for (const auto& [key, value] : fields) {
        const size_t at = out.find(key);
        if (at == std::string::npos) {
            std::fprintf(stderr, "option_table: %s has no %s\n", template_path,
                         std::string(key).c_str());
            return 1;
        }
        out.replace(at, key.size(), value);
    }
    // Binary mode writes the text's line endings exactly as the template has them.
    std::ofstream file(out_path, std::ios::binary);
    file << out;
    // Closing before the check flushes the stream, so a failed write is seen here and not lost in
    // the destructor.
    file.close();
    if (!file) {
        std::fprintf(stderr, "option_table: cannot write %s\n", out_path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments the mode is empty and matches neither branch, which ends in the usage
    // message.
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "completion" && argc == 4) return write_completion(argv[2], argv[3]);
    if (mode == "values" && argc == 3) {
        for (const cli::option_entry& o : cli::every_option())
            if (o.name == argv[2]) {
                std::cout << joined(o.values, " ") << "\n";
                // An option without value names prints an empty line and exits 1, so a script can
                // tell it from one that has values.
                return o.values.empty() ? 1 : 0;
            }
        std::fprintf(stderr, "option_table: no option %s\n", argv[2]);
        return 1;
    }
    // Exit code 2 marks a usage error, apart from the 1 of a failed command.
    std::fprintf(stderr, "usage: option_table completion TEMPLATE OUT | values OPTION\n");
    return 2;
}
