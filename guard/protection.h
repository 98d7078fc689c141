// The protected mode's configuration as the setup writes it and the guard reads it: the accounts
// to restrict, kept as their SIDs in one text, and the password in the manager's stored form.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kairon {

// The setup's account list, "name,name": each name without the blanks around it. Nothing when
// the list is empty or holds an empty name.
std::optional<std::vector<std::string>> parse_account_list(std::string_view text);

// A SID in its text form, "S-1-" followed by numbers separated by "-".
bool is_sid_text(std::string_view text);

// The SIDs as one registry text, separated by ";", and back; what is not a SID is left out.
std::string join_sids(const std::set<std::string>& sids);
std::set<std::string> split_sids(std::string_view text);

}  // namespace kairon
