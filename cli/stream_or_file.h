// Which paths the tool reads and writes as YUV4MPEG2 streams, and which as
// video files through FFmpeg's libraries.
#pragma once

#include <string>

namespace cli {

// Standard input, pipes and devices are always read as a stream (peeking
// would lose what is read), a regular file when it begins with the
// signature, and one that is empty or cannot be opened too (the stream
// reader says what is wrong with it).
bool reads_stream(const std::string& path);

// "-", names ending .y4m, pipes and devices are written as a stream.
bool writes_stream(const std::string& path);

// Throws cli_error, naming the extension, when no container is written to
// files named like `path` (a mistyped extension would otherwise become raw
// video without its sound).
void check_output_container(const std::string& path);

}  // namespace cli
