/*
 * These tests exercise the one-time token that one program writes to a small JSON file and another
 * consumes, plus the base64url encoder and the command line lookup. The fixture gives each test
 * its own temporary folder, a settable clock and fake crypto, so the age and the randomness of a
 * token are under the test's control. Most cases follow one path: create or hand-write the file,
 * perhaps move the clock, consume, then check both the verdict and whether the file survived. A
 * consume attempt with a non-empty token is expected to delete the file whatever the verdict.
 */
#include "unlock_token.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "fake_crypto.h"
#include "fakes.h"
#include "file_io.h"

namespace kairon {
namespace {

using testing::FakeClock;
using testing::FakeCrypto;

TEST(Base64Url, EncodesWithTheUrlSafeAlphabetAndNoPadding) {
    auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    EXPECT_EQ(base64url_encode(bytes("")), "");
    EXPECT_EQ(base64url_encode(bytes("f")), "Zg");
    EXPECT_EQ(base64url_encode(bytes("fo")), "Zm8");
    EXPECT_EQ(base64url_encode(bytes("foo")), "Zm9v");
    EXPECT_EQ(base64url_encode(bytes("foob")), "Zm9vYg");
    // The bits 11111011 11111111 10111111 regroup into the six-bit values 62, 63, 62, 63, the two
    // places where the URL-safe alphabet differs from plain base64.
    EXPECT_EQ(base64url_encode(Bytes{0xFB, 0xFF, 0xBF}), "-_-_");
    // 32 bytes are 256 bits, which need 43 characters of six bits; padding would have made it 44.
    EXPECT_EQ(base64url_encode(Bytes(32, 0xFF)).size(), 43u);
}

class UnlockTokenTest : public ::testing::Test {
protected:
    UnlockTokenTest() {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        std::random_device random;
        directory_ = std::filesystem::temp_directory_path() / ("unlock-token-test-" + std::to_string(random()));
        std::filesystem::create_directories(directory_);
    }
    ~UnlockTokenTest() override {
        // The error_code overload reports failure instead of throwing, which a destructor must not
        // do.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    std::filesystem::path token_file() const { return directory_ / "ovix_unlock_auth.json"; }
    // A token as the monitor writes it; the test fails when it cannot be written.
    std::string created_token() {
        const Expected<std::string> token = _create_unlock_auth_token(token_file(), crypto_, clock_);
        // A non-fatal failure, because the ASSERT macros cannot be used in a function that returns
        // a value; the caller goes on with an empty string.
        if (!token) ADD_FAILURE() << token.error();
        return token ? *token : std::string();
    }
    // The temporary stream closes at the end of the statement, so the content is complete on disk
    // before a consume call reads it. Opening truncates, so earlier content is replaced.
    void write(const std::string& content) { std::ofstream(token_file(), std::ios::binary) << content; }

    std::filesystem::path directory_;
    FakeClock clock_{LocalDateTime::from_parts(Date{2026, 12, 15}, 22, 0, 0.0)};
    FakeCrypto crypto_;
};

TEST_F(UnlockTokenTest, CreatingWritesTheTokenAndItsTimeOnOneLine) {
    // Six decimals are given so that the exact text comparison below shows that the fraction
    // reaches the file unrounded.
    clock_.set_unix_seconds(1765790000.123456);
    const double created_at = clock_.unix_seconds();
    const std::string token = created_token();
    // 43 characters is the unpadded base64url length of 32 bytes.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    const auto content = read_file_bytes(token_file());
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, "{\"token\": \"" + token + "\", \"created_at\": 1765790000.123456}");
    EXPECT_DOUBLE_EQ(created_at, 1765790000.123456);
    EXPECT_NE(created_token(), token) << "a new token at every unlock";
}

TEST_F(UnlockTokenTest, CreatingFailsWhenTheFileCannotBeWritten) {
    // The parent folder does not exist, and the function is expected to report that rather than
    // create it.
    const Expected<std::string> unwritable = _create_unlock_auth_token(directory_ / "missing" / "token.json", crypto_, clock_);
    ASSERT_FALSE(unwritable);
    EXPECT_FALSE(unwritable.error().empty());
    // Set only after the first case, so that the failure there comes from the path and not from
    // the random source.
    crypto_.fail_random = true;
    const Expected<std::string> without_random = _create_unlock_auth_token(token_file(), crypto_, clock_);
    ASSERT_FALSE(without_random);
    EXPECT_EQ(without_random.error(), "the secure random source failed");
    // Nothing has been created at this path earlier in the test, so its absence shows that the
    // failed call left no file behind.
    EXPECT_FALSE(std::filesystem::exists(token_file()));
}

struct AgeCase {
    double age;
    bool accepted;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of AgeCase;
// without it a failing case would be shown as raw bytes.
void PrintTo(const AgeCase& age, std::ostream* out) { *out << age.age << " s old"; }

class TokenAgeTest : public UnlockTokenTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(TokenAgeTest, AcceptedWithinTheLifetimeAndUsedUpEitherWay) {
    const std::string token = created_token();
    // The clock moves after the token is stamped, so the parameter is exactly the token's age when
    // it is consumed. A negative value puts the stamp in the future.
    clock_.jump_seconds(GetParam().age);
    EXPECT_EQ(_consume_ovix_unlock_token(token, token_file(), clock_), GetParam().accepted);
    EXPECT_FALSE(std::filesystem::exists(token_file()));
}

// The limit is inclusive: 120.0 passes and 120.5 does not. A stamp in the future is refused even
// by half a second, so a clock set back does not prolong a token's life.
INSTANTIATE_TEST_SUITE_P(Ages, TokenAgeTest,
                         ::testing::Values(AgeCase{0.0, true}, AgeCase{119.9, true}, AgeCase{120.0, true},
                                           AgeCase{120.5, false}, AgeCase{-0.5, false}, AgeCase{-3600.0, false}));

TEST_F(UnlockTokenTest, AWrongTokenIsRefusedAndUsesTheFileUp) {
    std::string token = created_token();
    std::string wrong = token;
    // One character changes and the length stays the same, so the refusal must come from comparing
    // the content. The choice between A and B guarantees a real difference.
    wrong[5] = wrong[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(_consume_ovix_unlock_token(wrong, token_file(), clock_));
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    // Even the right token fails now, so a wrong guess costs the one attempt there is.
    EXPECT_FALSE(_consume_ovix_unlock_token(token, token_file(), clock_)) << "the file is gone";
}

TEST_F(UnlockTokenTest, ATokenIsAcceptedOnce) {
    const std::string token = created_token();
    EXPECT_TRUE(_consume_ovix_unlock_token(token, token_file(), clock_));
    EXPECT_FALSE(_consume_ovix_unlock_token(token, token_file(), clock_));
}

TEST_F(UnlockTokenTest, NoTokenLeavesTheFileAlone) {
    const std::string token = created_token();
    // A missing token and an empty one are both turned away before the file is touched. The last
    // call proves that the file is not only present but still usable.
    EXPECT_FALSE(_consume_ovix_unlock_token(std::nullopt, token_file(), clock_));
    EXPECT_FALSE(_consume_ovix_unlock_token(std::string(), token_file(), clock_));
    EXPECT_TRUE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(_consume_ovix_unlock_token(token, token_file(), clock_));
}

TEST_F(UnlockTokenTest, ContentOtherThanTheExpectedObjectIsRefusedAndDeleted) {
    const double now = clock_.unix_seconds();
    struct Case {
        std::string content;
        bool accepted;
    };
    // The two accepted rows are about ten seconds old and show that the time may be a numeric
    // string or a whole number. The cast drops the fraction before ten is subtracted, so the age
    // stays under eleven seconds, well inside the limit.
    for (const Case& c : std::vector<Case>{
             {R"(["tok", 1])", false},
             {R"("tok")", false},
             {"not json", false},
             {R"({"token": "tok"})", false},  // no time: the epoch, far too old
             {R"({"token": "tok", "created_at": true})", false},
             {R"({"token": "tok", "created_at": "yesterday"})", false},
             {R"({"token": 5, "created_at": 0})", false},
             {"{\"token\": \"tok\", \"created_at\": \"" + std::to_string(now - 10.0) + "\"}", true},
             {"{\"token\": \"tok\", \"created_at\": " + std::to_string(static_cast<long long>(now) - 10) + "}", true},
             {"\xEF\xBB\xBF{\"token\": \"tok\", \"created_at\": 0}", false},
         }) {
        // Each round starts from a fresh file, since the round before must have deleted its own.
        write(c.content);
        EXPECT_EQ(_consume_ovix_unlock_token(std::string("tok"), token_file(), clock_), c.accepted) << c.content;
        EXPECT_FALSE(std::filesystem::exists(token_file())) << c.content;
    }
}

// The monitor writes neither; the JSON library alone would accept both.
TEST_F(UnlockTokenTest, AFileWithAByteOrderMarkOrOverSixtyFourKilobytesIsRefusedAndDeleted) {
    const std::string fresh = "{\"token\": \"tok\", \"created_at\": " + std::to_string(clock_.unix_seconds() - 1.0) + "}";
    write(fresh);
    // The control case: the same content passes when plain, so the refusals below can only come
    // from the mark or the size. It also uses the file up, hence the new write in each round.
    ASSERT_TRUE(_consume_ovix_unlock_token(std::string("tok"), token_file(), clock_)) << "the same content, plain";
    // Trailing spaces are valid JSON, and adding the full limit to a non-empty text is certain to
    // exceed it.
    for (const std::string& content : {"\xEF\xBB\xBF" + fresh, fresh + std::string(TOKEN_FILE_MAX_BYTES, ' ')}) {
        write(content);
        // The size is printed instead of the content, which would flood the log.
        EXPECT_FALSE(_consume_ovix_unlock_token(std::string("tok"), token_file(), clock_)) << content.size() << " bytes";
        EXPECT_FALSE(std::filesystem::exists(token_file()));
    }
}

TEST(CliOption, TakesTheArgumentAfterTheFirstMatch) {
    const std::vector<std::string> args{"C:\\Kairon\\Kairon.exe", "--from-ovix-unlock", "--unlock-token", "abc",
                                        "--unlock-token", "def"};
    // The option occurs twice and the first occurrence wins, giving abc and not def.
    EXPECT_EQ(_get_cli_option(args, "--unlock-token"), std::optional<std::string>("abc"));
    EXPECT_EQ(_get_cli_option(args, "C:\\Kairon\\Kairon.exe"), std::optional<std::string>("--from-ovix-unlock"))
        << "the program path is searched too, and a value may begin with --";
    // An option at the very end has no value, which counts the same as an absent option.
    EXPECT_EQ(_get_cli_option({"Kairon.exe", "--unlock-token"}, "--unlock-token"), std::nullopt);
    EXPECT_EQ(_get_cli_option({"Kairon.exe"}, "--unlock-token"), std::nullopt);
    // The value must be an argument of its own; the form with an equals sign is not recognised.
    EXPECT_EQ(_get_cli_option({"Kairon.exe", "--unlock-token=abc"}, "--unlock-token"), std::nullopt);
    EXPECT_TRUE(has_cli_switch(args, "--from-ovix-unlock"));
    // Switches are compared whole, so a longer argument that merely begins with the switch does
    // not count.
    EXPECT_FALSE(has_cli_switch({"Kairon.exe", "--from-ovix-unlock-x"}, "--from-ovix-unlock"));
}

}  // namespace
}  // namespace kairon
