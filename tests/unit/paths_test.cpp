/*
 * Checks where the configuration folder lies, when it is created, and how paths are converted to
 * and from UTF-8. The environment is a map filled by each test and the folders lie in a
 * ScratchDir, so the real user profile is not touched. config_directory only computes the folder,
 * while get_config_path also creates it, and the tests look at the disk after each to keep that
 * difference.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "scratch_dir.h"

namespace kairon {
namespace {

using test::ScratchDir;

class MapEnvironment : public Environment {
public:
    std::map<std::string, std::string> variables;
    // A variable set to an empty text comes back as an empty text and a missing one as nullopt, so
    // the tests can present the two cases separately.
    std::optional<std::string> get(const std::string& name) const override {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }
};

TEST(Paths, FileNames) {
    EXPECT_EQ(CONFIG_FILE, "Kairon.json");
    EXPECT_EQ(DEFAULT_CSV_PATH_FILENAME, "syukujitsu.csv");
    EXPECT_EQ(UNLOCK_AUTH_FILE, "ovix_unlock_auth.json");
}

TEST(Paths, ConfigDirectoryChoosesLocalAppDataThenAppDataThenTheApplicationDirectory) {
    ScratchDir scratch;
    const std::filesystem::path local = scratch.path() / "local";
    const std::filesystem::path roaming = scratch.path() / "roaming";
    const std::filesystem::path app = scratch.path() / "app";
    struct Case {
        const char* label;
        std::optional<std::string> local_app_data;
        std::optional<std::string> app_data;
        std::filesystem::path expected;
    };
    // An empty variable counts as unset, so the choice falls through to the next candidate; the
    // Kairon subfolder is added to whichever is chosen, the application directory included.
    const Case cases[] = {
        {"both set", path_to_utf8(local), path_to_utf8(roaming), local / "Kairon"},
        {"only LOCALAPPDATA", path_to_utf8(local), std::nullopt, local / "Kairon"},
        {"LOCALAPPDATA unset", std::nullopt, path_to_utf8(roaming), roaming / "Kairon"},
        {"LOCALAPPDATA empty", "", path_to_utf8(roaming), roaming / "Kairon"},
        {"neither set", std::nullopt, std::nullopt, app / "Kairon"},
        {"both empty", "", "", app / "Kairon"},
    };
    for (const Case& c : cases) {
        MapEnvironment environment;
        if (c.local_app_data) environment.variables["LOCALAPPDATA"] = *c.local_app_data;
        if (c.app_data) environment.variables["APPDATA"] = *c.app_data;
        EXPECT_EQ(config_directory(environment, app), c.expected) << c.label;
        // This has to come before get_config_path, which creates the folder.
        EXPECT_FALSE(std::filesystem::exists(c.expected)) << c.label << ": computing the folder creates nothing";

        const std::filesystem::path file = get_config_path(environment, app, CONFIG_FILE);
        EXPECT_EQ(file, c.expected / "Kairon.json") << c.label;
        EXPECT_TRUE(std::filesystem::is_directory(c.expected)) << c.label;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.label << ": only the folder is created";
        // Two cases share each expected folder, so one left behind would fail the next case's
        // check that computing creates nothing.
        std::filesystem::remove_all(c.expected);
    }
}

TEST(Paths, GetConfigPathCreatesMissingParentsOnEveryCall) {
    ScratchDir scratch;
    MapEnvironment environment;
    const std::filesystem::path base = scratch.path() / "ユーザー" / "AppData" / "Local";
    environment.variables["LOCALAPPDATA"] = path_to_utf8(base);

    const std::filesystem::path first = get_config_path(environment, scratch.path(), UNLOCK_AUTH_FILE);
    EXPECT_EQ(first, base / "Kairon" / "ovix_unlock_auth.json");
    EXPECT_TRUE(std::filesystem::is_directory(base / "Kairon"));

    // Removes the whole tree from its topmost new folder, so the second call has to create every
    // level again and cannot rely on the first having done so.
    std::filesystem::remove_all(scratch.path() / "ユーザー");
    get_config_path(environment, scratch.path(), DEFAULT_CSV_PATH_FILENAME);
    EXPECT_TRUE(std::filesystem::is_directory(base / "Kairon"));
}

TEST(Paths, AFolderThatCannotBeCreatedIsLeftForTheFileAccessToReport) {
    ScratchDir scratch;
    // A regular file stands where the parent folder should be, so creating Kairon beneath it must
    // fail.
    const std::filesystem::path blocker = scratch.write("not-a-folder", "x");
    MapEnvironment environment;
    environment.variables["LOCALAPPDATA"] = path_to_utf8(blocker);

    std::filesystem::path file;
    // The path is still returned in full; the caller learns of the trouble when it opens the file.
    EXPECT_NO_THROW(file = get_config_path(environment, scratch.path(), CONFIG_FILE));
    EXPECT_EQ(file, blocker / "Kairon" / "Kairon.json");
    EXPECT_FALSE(std::filesystem::exists(blocker / "Kairon"));
}

TEST(Paths, Utf8RoundTripKeepsJapaneseNames) {
    const std::string name = "C:/Users/山田 太郎/AppData/Local";
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
    const std::filesystem::path built = path_from_utf8("祝日") / path_from_utf8("syukujitsu.csv");
    EXPECT_EQ(path_to_utf8(built.filename()), "syukujitsu.csv");
    EXPECT_EQ(path_to_utf8(built.parent_path()), "祝日");
}

TEST(Paths, IllFormedUtf8IsDroppedInsteadOfThrown) {
    std::filesystem::path path;
    // The byte FF never occurs in UTF-8, and E3 80 is a three-byte character cut off before its
    // last byte. Only these bytes go; the text around them stays, which gives dir/file.csv.
    EXPECT_NO_THROW(path = path_from_utf8("dir\xFF/file\xE3\x80.csv"));
    EXPECT_EQ(path_to_utf8(path), "dir/file.csv");
}

}  // namespace
}  // namespace kairon
