// The guard's limit on password guesses: five free, then thirty seconds, doubling up to fifteen
// minutes, per session, and kept across the guard's restart within one boot.
#include "password_limits.h"

#include <gtest/gtest.h>

namespace kairon {
namespace {

TEST(PasswordLimits, FiveWrongEntriesInARowThenAWaitThatDoubles) {
    PasswordLimits limits;
    double now = 1000;
    // One entry short of the limit: none of these may cause a wait.
    for (int i = 0; i < PASSWORD_FREE_TRIES - 1; ++i) {
        limits.checked(1, false, now);
        EXPECT_FALSE(limits.wait_seconds(1, now)) << i;
    }
    limits.checked(1, false, now);
    EXPECT_EQ(limits.wait_seconds(1, now), 30);
    // Half a second remains and is rounded up to 1, so a running wait is never given as 0.
    EXPECT_EQ(limits.wait_seconds(1, now + 29.5), 1);
    // At exactly 30 seconds the wait is over and no value is returned.
    EXPECT_FALSE(limits.wait_seconds(1, now + 30));
    EXPECT_FALSE(limits.wait_seconds(2, now)) << "another session";

    // Each further wrong entry doubles the 30 seconds; after 480 the next would be 960 and is held
    // at 900.
    const int expected[] = {60, 120, 240, 480, 900, 900};
    for (const int wait : expected) {
        // Longer than the longest wait, so each entry comes after the previous wait has run out.
        now += 1000;
        limits.checked(1, false, now);
        EXPECT_EQ(limits.wait_seconds(1, now), wait);
    }
    limits.checked(1, true, now + 2000);
    EXPECT_FALSE(limits.wait_seconds(1, now + 2000));
    for (int i = 0; i < PASSWORD_FREE_TRIES - 1; ++i) limits.checked(1, false, now + 2000);
    EXPECT_FALSE(limits.wait_seconds(1, now + 2000)) << "a right entry starts the count anew";
}

TEST(PasswordLimits, TheStateOutlivesTheGuardWithinOneBoot) {
    PasswordLimits limits;
    // The fifth wrong entry brings 30 seconds and the sixth 60, the value expected after reading
    // back.
    for (int i = 0; i < 6; ++i) limits.checked(3, false, 500);
    // A session with a count but no wait yet; the comparison below fails if it is lost.
    limits.checked(4, false, 500);
    const std::string text = limits.to_text(1'765'000'000.0);
    EXPECT_EQ(PasswordLimits::from_text(text, 1'765'000'002.0), limits) << "the same boot, read a moment apart";
    // The end of the wait is kept as well as the count: asked at the same moment, 500, it is still
    // the full 60 seconds.
    EXPECT_EQ(PasswordLimits::from_text(text, 1'765'000'002.0).wait_seconds(3, 500), 60);
    EXPECT_EQ(PasswordLimits::from_text(text, 1'765'090'000.0), PasswordLimits{}) << "another boot";
    // Unreadable text gives the empty state instead of an error. The last four carry the matching
    // boot time, so it is their sessions part that is refused: a list, a key that is no number, a
    // negative count and a session number beyond 32 bits.
    for (const char* junk : {"", "[]", "{\"boot\":\"x\"}", "{\"boot\":1765000000,\"sessions\":[]}",
                             "{\"boot\":1765000000,\"sessions\":{\"x1\":{\"wrong\":9,\"until\":1}}}",
                             "{\"boot\":1765000000,\"sessions\":{\"1\":{\"wrong\":-1,\"until\":1}}}",
                             "{\"boot\":1765000000,\"sessions\":{\"99999999999\":{\"wrong\":1,\"until\":1}}}"}) {
        EXPECT_EQ(PasswordLimits::from_text(junk, 1'765'000'000.0), PasswordLimits{}) << junk;
    }
}

}  // namespace
}  // namespace kairon
