#pragma once

#include <map>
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
};

}  // namespace zorv::fake
