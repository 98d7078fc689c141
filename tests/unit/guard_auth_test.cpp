// The protected mode's password dialog: what the programs send the guard, and how they show its
// answer.
#include "guard_auth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kairon {
namespace {

// A reply passes only when "right" is the boolean true. A refusal has its own text in two cases, a
// wrong password and a believable waiting time. Whatever else comes back gets the same message as
// a failed channel, so the dialog never shows raw protocol errors.
TEST(GuardAuth, TheGuardsAnswerIsWhatTheDialogShows) {
    const std::string unreachable = "Kairon 保護サービスに接続できません。";
    struct Case {
        std::optional<std::string> reply;  // nothing: the channel failed
        bool passed;
        std::string shown;
    };
    // The waiting time must be a number in a sensible range: 28 is shown, while 0, the text "28"
    // and 999999999 are treated as an unusable answer.
    const Case cases[] = {
        {R"({"ok":true,"right":true})", true, ""},
        {R"({"ok":true,"right":false})", false, "パスワードが違います。"},
        {R"({"ok":false,"error":"wait","seconds":28})", false, "パスワードの入力が多すぎます。28秒後にもう一度お試しください。"},
        {R"({"ok":false,"error":"wait","seconds":0})", false, unreachable},
        {R"({"ok":false,"error":"wait","seconds":"28"})", false, unreachable},
        {R"({"ok":false,"error":"wait","seconds":999999999})", false, unreachable},
        {R"({"ok":false,"error":"too many requests"})", false, unreachable},
        {R"({"ok":true,"right":"yes"})", false, unreachable},
        {"garbage", false, unreachable},
        {std::nullopt, false, unreachable},
    };
    for (const Case& c : cases) {
        // A missing reply becomes a failed Expected. Its reason, "no pipe", must not turn up in
        // the shown text.
        const Expected<std::string> reply = c.reply ? Expected<std::string>(*c.reply) : Expected<std::string>::failure("no pipe");
        const AttemptOutcome outcome = guard_check_outcome(reply);
        EXPECT_EQ(outcome.passed, c.passed) << c.reply.value_or("(failed)");
        if (!c.passed) { EXPECT_EQ(outcome.refusal, c.shown) << c.reply.value_or("(failed)"); }
    }
}

TEST(GuardAuth, TheRequestCarriesTheEntryAsTypedAndWhereItWasTyped) {
    // The request is parsed before it is compared, so member order and escaping do not matter, but
    // the quotation marks in the password must survive the round trip.
    const nlohmann::json request = nlohmann::json::parse(guard_check_request("合言葉 \"x\"", PasswordPlace::unlock));
    EXPECT_EQ(request, (nlohmann::json{{"type", "check_password"}, {"password", "合言葉 \"x\""}, {"where", "unlock"}}));
    EXPECT_EQ(nlohmann::json::parse(guard_check_request("a", PasswordPlace::extend))["where"], "extend");
    EXPECT_EQ(nlohmann::json::parse(guard_check_request("a", PasswordPlace::manager))["where"], "manager");
    EXPECT_EQ(nlohmann::json::parse(guard_check_request("a", PasswordPlace::change))["where"], "change");
    // By default nlohmann::json throws when it dumps a text that is not valid UTF-8, so building
    // the request has to deal with the stray byte itself.
    EXPECT_NO_THROW(nlohmann::json::parse(guard_check_request("bad \xFF byte", PasswordPlace::extend)));
}

}  // namespace
}  // namespace kairon
