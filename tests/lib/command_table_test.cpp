/*
 * Pins the command table to a hand-written list, so that adding, dropping or renaming a command on
 * one side fails until the other follows. The table is compared as a whole with the sorted list,
 * then each listed name is looked up through find_command. A second test feeds the lookup names
 * that differ slightly from real ones and expects null for them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "lib/dispatch.h"

namespace zorv {
namespace {

// Every command the page may call, by the group that owns it.
const std::vector<std::string> kAllCommands = {
    "get_settings", "set_settings", "check_update", "reset_wallet",
    "save_session", "get_session", "clear_session",
    "register", "login", "rotate_token",
    "get_profile", "update_profile",
    "login_oauth", "oauth_link", "oauth_unlink", "oauth_accounts",
    "password_reset_request", "password_reset_confirm", "email_verify_send", "email_verify_confirm",
    "mfa_status", "mfa_enroll", "mfa_verify", "mfa_disable",
    "get_subscription", "upgrade",
    "token_list", "token_revoke",
    "list_refs", "add", "remove", "update",
    "ref_toggle", "ref_rename",
    "get_wallet_addresses", "create_grant", "revoke_grant", "list_grants",
    "scan_credentials", "migrate_credentials", "get_zorv_keys",
    "device_list", "device_register", "device_revoke", "device_revoke_all", "device_update_push_token",
    "cloud_status", "cloud_usage", "cloud_plans", "export_data", "delete_account",
};

TEST(CommandTable, HoldsExactlyTheCommandsThePageMayCall) {
  // A set drops repeats, so a name listed twice makes it smaller than the list.
  ASSERT_EQ(std::set<std::string>(kAllCommands.begin(), kAllCommands.end()).size(), kAllCommands.size())
      << "a command is listed twice";
  std::vector<std::string> table;
  for (const auto& entry : command_table()) table.emplace_back(entry.name);
  std::vector<std::string> expected = kAllCommands;
  // The list above is grouped by owner, while the table must already be in ascending order: it is
  // compared as it stands, not sorted first.
  std::ranges::sort(expected);
  EXPECT_EQ(table, expected);
  for (const auto& name : kAllCommands) {
    SCOPED_TRACE(name);
    const CommandEntry* entry = find_command(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, name);
  }
}

TEST(CommandTable, FindsNoNearMiss) {
  // Case, surrounding spaces, a trailing newline, a missing or extra letter and a wrong separator
  // must each miss; a lookup by prefix would accept some of these.
  for (const char* name : {"Add", "add ", " add", "ad", "adds", "List_refs", "list_ref", "list_refs\n",
                           "cloud", "device_revoke_all_", "delete-account"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr);
  }
  EXPECT_NE(find_command("add"), nullptr);
}

}  // namespace
}  // namespace zorv
