/*
 * These tests check that replacing a file either puts the complete new content in place or leaves
 * the old file as it was. replace_file_atomically writes a temporary file beside the target and
 * then moves it over, and it takes those steps through an interface. FaultySteps uses that
 * interface to make one step fail while the others work on the real disk. The folder listing
 * afterwards shows whether a temporary file was left behind.
 */
#include "file_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "scratch_dir.h"

namespace kairon {
namespace {

// The order of a directory listing is unspecified, so comparing the result with a fixed list works
// here because one file is expected.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// The real steps, with one of them failing on request: the write stops halfway through, as a
// full disk would stop it, or the final move is refused, as a locked target would refuse it.
class FaultySteps : public FileReplacementSteps {
public:
    enum class Fault { none, write_halfway, move };
    explicit FaultySteps(Fault fault) : fault_(fault) {}

    ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) override {
        written_to = temporary;
        if (fault_ != Fault::write_halfway) return real().write_new_file(temporary, bytes);
        // Half of the bytes really reach the disk before the failure is reported, so there is a
        // partial temporary file that has to be cleaned up. A genuine error of the real step is
        // passed on first.
        if (auto error = real().write_new_file(temporary, bytes.substr(0, bytes.size() / 2))) return error;
        return std::string("There is not enough space on the disk");
    }
    ErrorText move_over(const std::filesystem::path& temporary, const std::filesystem::path& target) override {
        // The move is refused without being tried, which leaves a complete temporary file for the
        // clean-up.
        if (fault_ == Fault::move) return std::string("The process cannot access the file");
        return real().move_over(temporary, target);
    }
    // Removal stays real in both faults, because the tests check that it is called and leaves
    // nothing.
    void remove(const std::filesystem::path& temporary) override { real().remove(temporary); }

    std::filesystem::path written_to;

private:
    static FileReplacementSteps& real() { return system_file_replacement_steps(); }
    Fault fault_;
};

TEST(FileReplacement, TheNewContentTakesThePlaceOfTheOldAndNothingElseIsLeft) {
    test::ScratchDir scratch;
    const auto target = scratch.write("Kairon.json", "old content");
    // An ErrorText holds a value on failure, so false means success. The \r\n in the content would
    // show any translation of line ends.
    ASSERT_FALSE(replace_file_atomically(target, "new\r\ncontent"));
    EXPECT_EQ(test::read_bytes(target), "new\r\ncontent");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"Kairon.json"});

    const auto created = scratch.path() / "new.csv";
    ASSERT_FALSE(replace_file_atomically(created, ""));
    EXPECT_TRUE(std::filesystem::exists(created)) << "a missing target is created";
}

TEST(FileReplacement, AFailureAtAnyStepLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string old_content(4096, 'o');
    // Half of 8192 is 4096, the length of the old content, so a target overwritten by the partial
    // write would have the right size and be caught only by its bytes.
    const std::string new_content(8192, 'n');
    for (const auto fault : {FaultySteps::Fault::write_halfway, FaultySteps::Fault::move}) {
        test::ScratchDir scratch;
        const auto target = scratch.write("Kairon.json", old_content);
        FaultySteps steps(fault);
        const ErrorText error = replace_file_atomically(target, new_content, steps);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->empty());
        EXPECT_EQ(test::read_bytes(target), old_content);
        EXPECT_EQ(steps.written_to.parent_path(), scratch.path()) << "the new file is written beside the target";
        EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"Kairon.json"});
    }
}

TEST(FileReplacement, AMissingFolderIsReportedAndNothingIsCreated) {
    test::ScratchDir scratch;
    const ErrorText error = replace_file_atomically(scratch.path() / "missing" / "Kairon.json", "x");
    ASSERT_TRUE(error);
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "missing"));
}

}  // namespace
}  // namespace kairon
