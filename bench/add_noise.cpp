// Adds Gaussian noise to an 8-bit YUV4MPEG2 stream, standard input to
// standard output, for the quality benchmark (bench/quality.sh).
//
// Usage: add_noise SIGMA [SEED]
//
// SIGMA is the noise's standard deviation in 8-bit codes (a real number);
// every sample of every plane and frame gets its own draw, and the sum is
// rounded to the nearest code and clamped to 0-255. The draws come from a
// fixed-seed 64-bit Mersenne Twister through a Box-Muller transform written
// out here, not std::normal_distribution, whose algorithm the standard
// leaves to the library: the same SIGMA and SEED give the same bytes on any
// machine. Only the frame data changes; headers pass through as they came.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "add_noise: %s\n", why.c_str());
    std::exit(1);
}

// A line up to and including '\n', or "" at the end of the input.
std::string read_line(std::FILE* in) {
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        line.push_back(char(c));
        if (c == '\n') break;
        if (line.size() > 4096) fail("a header line longer than 4096 bytes");
    }
    return line;
}

// The value of the header's tag that starts with `key` (W, H, C), or "".
std::string tag(std::string_view header, char key) {
    size_t at = 0;
    while ((at = header.find(' ', at)) != std::string_view::npos) {
        ++at;
        if (at < header.size() && header[at] == key) {
            const size_t end = header.find_first_of(" \n", at);
            return std::string(header.substr(at + 1, end - at - 1));
        }
    }
    return "";
}

// Bytes in one frame of an 8-bit stream of this size and colour layout.
size_t frame_bytes(size_t w, size_t h, const std::string& colour) {
    const size_t luma = w * h;
    // Deeper streams say their depth after the layout (C420p10, Cmono16).
    const size_t p = colour.find_first_of("p0123456789", 3);
    if (p != std::string::npos && p + 1 < colour.size() && std::isdigit(colour[p + 1]))
        fail("only 8-bit streams are taken (C" + colour + ")");
    if (colour.empty() || colour.rfind("420", 0) == 0)
        return luma + 2 * (((w + 1) / 2) * ((h + 1) / 2));
    if (colour == "422") return luma + 2 * (((w + 1) / 2) * h);
    if (colour == "444") return 3 * luma;
    if (colour == "mono") return luma;
    fail("colour layout C" + colour + " is not an 8-bit one this program knows");
}

// Standard normal draws, two at a time from two uniform ones.
class gaussian {
public:
    explicit gaussian(unsigned long long seed) : bits_(seed) {}
    double operator()() {
        if (have_spare_) {
            have_spare_ = false;
            return spare_;
        }
        // Uniform in (0, 1]: the logarithm below never sees 0.
        const double u1 = (double(bits_() >> 11) + 1.0) * 0x1.0p-53;
        const double u2 = double(bits_() >> 11) * 0x1.0p-53;
        const double r = std::sqrt(-2.0 * std::log(u1));
        const double angle = 2.0 * M_PI * u2;
        spare_ = r * std::sin(angle);
        have_spare_ = true;
        return r * std::cos(angle);
    }

private:
    std::mt19937_64 bits_;
    double spare_ = 0;
    bool have_spare_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) fail("usage: add_noise SIGMA [SEED] <in.y4m >out.y4m");
    char* end = nullptr;
    const double sigma = std::strtod(argv[1], &end);
    if (*end != '\0' || !(sigma >= 0)) fail(std::string("SIGMA '") + argv[1] + "' is not >= 0");
    const unsigned long long seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;

    const std::string header = read_line(stdin);
    if (header.rfind("YUV4MPEG2 ", 0) != 0) fail("the input is not a YUV4MPEG2 stream");
    const size_t w = std::strtoul(tag(header, 'W').c_str(), nullptr, 10);
    const size_t h = std::strtoul(tag(header, 'H').c_str(), nullptr, 10);
    if (w == 0 || h == 0) fail("the header has no picture size");
    std::vector<unsigned char> frame(frame_bytes(w, h, tag(header, 'C')));
    std::fwrite(header.data(), 1, header.size(), stdout);

    gaussian noise(seed);
    for (std::string line; !(line = read_line(stdin)).empty();) {
        if (line.rfind("FRAME", 0) != 0) fail("a frame does not start with FRAME");
        if (std::fread(frame.data(), 1, frame.size(), stdin) != frame.size())
            fail("the input ends inside a frame");
        for (unsigned char& s : frame) {
            const long v = std::lround(double(s) + sigma * noise());
            s = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fwrite(frame.data(), 1, frame.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
