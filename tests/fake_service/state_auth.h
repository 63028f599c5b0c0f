#pragma once

#include <map>
#include <set>
#include <string>

namespace zorv::fake {

struct User {
  std::string user_id;
  std::string username;
  std::string password_hash;
  std::string tier = "free";
  std::string email;
};

struct AuthState {
  std::map<std::string, User> users_by_id;
  std::map<std::string, std::string> user_id_by_name;
  std::map<std::string, std::string> user_id_by_token;  // API token → user id
  // Tokens issued with mfa_required: good only for the verify route until it
  // accepts a code.
  std::set<std::string> second_factor_pending;
};

}  // namespace zorv::fake
