// Both programs' headers in one translation unit: each program's refresh prompt has a delay of
// its own name, so that neither definition replaces the other when both are linked together.
#include <gtest/gtest.h>

#include "kairon_app.h"
#include "ovix_holiday_refresh.h"

namespace kairon {
namespace {

TEST(HolidayPromptDelays, EachProgramHasItsOwn) {
    EXPECT_EQ(MANAGER_HOLIDAY_PROMPT_DELAY_MS, 800);
    EXPECT_EQ(MONITOR_HOLIDAY_PROMPT_DELAY_MS, 300);
}

}  // namespace
}  // namespace kairon
