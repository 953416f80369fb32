// The same-file guard and outputs that appear whole: which paths are one
// file, and what a file under the output's name holds before and after.
#include "cli/output/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/common/cli_error.h"

namespace {

namespace fs = std::filesystem;
using cli::output_file;
using cli::refuse_same_file;

// Each test gets a fresh directory from mkdtemp, and TearDown removes it whole. As a result,
// entries() counts only what the test and output_file made.
class output_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed, and
        // afterwards it holds the directory's path.
        std::string pattern = (fs::temp_directory_path() / "velmora-output-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    // The temporary ofstream is closed at the end of the expression, so the text is on disk before
    // the next line.
    static void put(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
    static std::string contents(const std::string& p) {
        std::ostringstream s;
        s << std::ifstream(p).rdbuf();
        return s.str();
    }
    // Counts every entry of the directory, including a file output_file is still writing under
    // another name.
    size_t entries() const {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
    // stat's result is ignored; on failure st stays zeroed, giving 0.
    static unsigned mode_of(const std::string& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path dir_;
};

// One file reached four ways: the same path, a path through ".", a symbolic link and a hard link.
// Each is refused, and the message repeats the output as written and the input.
TEST_F(output_file_test, refuses_one_file_however_it_is_named) {
    put(path("clip.y4m"), "clip");
    put(path("other.y4m"), "other");
    // The link's target is relative, so it resolves against the link's own directory.
    fs::create_symlink("clip.y4m", path("link.y4m"));
    fs::create_hard_link(path("clip.y4m"), path("hard.y4m"));
    const std::string in = path("clip.y4m");
    const std::string dot = (dir_ / "." / "clip.y4m").string();
    for (const std::string& written : {in, dot, path("link.y4m"), path("hard.y4m")}) {
        try {
            refuse_same_file({written, "output"}, {in, "input"});
            ADD_FAILURE() << written << " is not refused";
        } catch (const cli::cli_error& e) {
            EXPECT_EQ(std::string(e.what()), "output '" + written +
                                                 "' is the same file as the input '" + in +
                                                 "'; nothing was written");
        }
    }
    // Other files, files still to be made, standard output (not the clip
    // here) and devices pass.
    EXPECT_NO_THROW(refuse_same_file({path("other.y4m"), "output"}, {in, "input"}));
    // A file that does not exist yet cannot be the input.
    EXPECT_NO_THROW(refuse_same_file({path("new.y4m"), "output"}, {in, "input"}));
    EXPECT_NO_THROW(refuse_same_file({"-", "output"}, {in, "input"}));
    // Devices pass even when both sides name the same one.
    EXPECT_NO_THROW(refuse_same_file({"/dev/null", "output"}, {"/dev/null", "input"}));
    // A refusal leaves the input as it was.
    EXPECT_EQ(contents(in), "clip");
}

// Until commit, output_file writes under another name. If it is destroyed without commit, the old
// file keeps its contents and no extra file remains.
TEST_F(output_file_test, appears_only_when_committed) {
    const std::string out = path("out.y4m");
    put(out, "last night");
    {
        output_file file(out, "output");
        std::fputs("half a result", file.stream());
        // Flushing puts the bytes on disk, so if they were written in place, the next check would
        // see them.
        std::fflush(file.stream());
        EXPECT_EQ(contents(out), "last night");
        EXPECT_EQ(entries(), 2u);  // the old file and the new one, under another name
    }
    EXPECT_EQ(contents(out), "last night");
    EXPECT_EQ(entries(), 1u);
    {
        output_file file(out, "output");
        EXPECT_EQ(file.name(), "'" + out + "'");
        std::fputs("a whole result", file.stream());
        // After commit, the file under the output's name holds the new text. The single entry
        // afterwards shows the temporary took its place.
        file.commit();
    }
    EXPECT_EQ(contents(out), "a whole result");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(output_file_test, gets_the_permissions_a_plain_open_gives) {
    // A mask of 027 turns a creation mode of 0666 into 0640.
    const mode_t previous = umask(027);
    {
        output_file file(path("new.y4m"), "output");
        file.commit();
    }
    // Restores the mask for later tests in the same process.
    umask(previous);
    EXPECT_EQ(mode_of(path("new.y4m")), 0640u);

    put(path("kept.y4m"), "old");
    // An existing file keeps its own mode, 0604, rather than one from the mask.
    chmod(path("kept.y4m").c_str(), 0604);
    {
        output_file file(path("kept.y4m"), "output");
        file.commit();
    }
    EXPECT_EQ(mode_of(path("kept.y4m")), 0604u);
}

// Writing through a link leaves the link in place and changes the file it points to.
TEST_F(output_file_test, writes_through_a_symbolic_link) {
    put(path("target.y4m"), "old");
    fs::create_symlink("target.y4m", path("link.y4m"));
    {
        output_file file(path("link.y4m"), "output");
        std::fputs("new", file.stream());
        file.commit();
    }
    EXPECT_TRUE(fs::is_symlink(path("link.y4m")));
    EXPECT_EQ(contents(path("target.y4m")), "new");
}

TEST_F(output_file_test, says_why_it_cannot_write) {
    try {
        output_file file(path("missing/out.png"), "preview");
        ADD_FAILURE() << "a file in a missing folder was opened";
    } catch (const cli::cli_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write preview '" + path("missing/out.png") +
                                             "': No such file or directory");
    }
    try {
        output_file file(dir_.string(), "output");
        ADD_FAILURE() << "a folder was opened as an output";
    } catch (const cli::cli_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write output '" + dir_.string() + "': Is a directory");
    }
    EXPECT_EQ(entries(), 0u);
}

// A device is written directly: no temporary appears, and commit does not throw.
TEST_F(output_file_test, writes_devices_directly) {
    output_file file("/dev/null", "output");
    std::fputs("gone", file.stream());
    EXPECT_NO_THROW(file.commit());
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
