// The fake service's Shield: its key chain against values computed with
// Node's crypto, and the routes the page and the tests rely on.

#include <gtest/gtest.h>

#include "fake_service/fake_service.h"
#include "fake_service/shield_keychain.h"

namespace zorv::fake {
namespace {

using nlohmann::json;
namespace sh = shield;

// Dereferences without a test, so it is only for constants known to be good hex; bad text belongs
// in RefusesMalformedText.
sh::Bytes hex(const std::string& text) { return *sh::from_hex(text); }

// Gives bytes that rise by one from `from`, wrapping after 255: counting(12, 0xa0) runs from a0 to
// ab. Fixed input like this lets sealed output be compared with a constant.
sh::Bytes counting(std::size_t n, std::uint8_t from) {
  sh::Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(from + i);
  return out;
}

// Reference values from Node's pbkdf2Sync, hkdfSync and aes-256-gcm.
const std::string kStrong =
    "34c766b43ea1dcb654c7834ac63c38691f85ec87a5c5e93d25162711620fb9057463975cbed66dd40c41a8631cad8062d10a27a7866ad57e9e"
    "a9c85a8b2e3c33";
const std::string kWrap = "41724918c146adb61a4363bc2952d97331dd63f570dc78f6f072570416ad7ed7";
const std::string kStrongNoSalt =
    "57bb03afa1977f257eb8a70a9068f06c17b980e24e30f05508302083aed98ea0a2468d749a9e93ba9b99d3b6f6e91158a84e7ee0b63199187104"
    "56e8db0a8be4";
const std::string kWrapped = "z7kmZM+eCNZRTaoiE1uCT/dQXflgxWRuwlU19Kn80dGzIntUjoH4/V8Cd3wUG9/t";
const std::string kItem = "oKGio6SlpqeoqaqrnToJXiC5bN4PAKXpJRivvFKAe2DzxDEb83xCpEWJHXS8AiKNnQAuQlZPy17jhhggRmnzjXr1Yg==";

// Compares each derivation with a value computed elsewhere, so a shared mistake in sealing and
// opening cannot hide. The salt is in capitals to show that hex case does not matter, and a
// missing salt and an empty one must lead to the same key.
TEST(ShieldKeyChain, MatchesNodesDerivations) {
  auto strong = sh::strong_key("correct horse battery staple", "alice", "A1B2C3D4E5F60718293A4B5C6D7E8F90");
  EXPECT_EQ(sh::to_hex(strong), kStrong);
  EXPECT_EQ(sh::to_hex(sh::wrap_key(strong, "usr_42")), kWrap);
  EXPECT_EQ(sh::to_hex(sh::strong_key("pw", "bob", std::nullopt)), kStrongNoSalt);
  EXPECT_EQ(sh::to_hex(sh::strong_key("pw", "bob", "")), kStrongNoSalt);
}

// Fixing the IV makes sealing repeatable, which is why the test calls seal directly where
// wrap_master_key would draw a random one.
TEST(ShieldKeyChain, SealsAndOpensAsNodeDoes) {
  auto master = counting(32, 0);
  auto iv = counting(12, 0xa0);
  auto sealed = sh::seal(hex(kWrap), iv, master, sh::wrap_data("usr_42"));
  EXPECT_EQ(sh::to_base64(sealed), kWrapped);
  EXPECT_EQ(sh::unwrap_master_key({kWrapped, sh::to_base64(iv)}, hex(kWrap), "usr_42"), master);
  // Same key and same bytes, but another user id: only the additional data differs, and that alone
  // must stop it opening.
  EXPECT_FALSE(sh::unwrap_master_key({kWrapped, sh::to_base64(iv)}, hex(kWrap), "usr_43"));

  const std::string plain = R"({"username":"bob","password":"hunter2"})";
  EXPECT_EQ(sh::decrypt_item(master, kItem, sh::kCredentialKind, sh::kDefaultProfile, "example.com"), plain);
  // A different domain and a missing domain must both fail, as either one changes the additional
  // data.
  EXPECT_FALSE(sh::decrypt_item(master, kItem, sh::kCredentialKind, sh::kDefaultProfile, "example.org"));
  EXPECT_FALSE(sh::decrypt_item(master, kItem, sh::kCredentialKind, sh::kDefaultProfile, ""));
  // encrypt_item draws a random IV, so its output differs from run to run and can only be checked
  // by decrypting it again.
  auto own = sh::encrypt_item(master, "note", sh::kCredentialKind, "prf_1", "");
  EXPECT_EQ(sh::decrypt_item(master, own, sh::kCredentialKind, "prf_1", ""), "note");
  EXPECT_EQ(sh::item_data("cred", "default", ""), std::string(sh::kItemVersion) + ":cred:default");
}

TEST(ShieldKeyChain, RefusesMalformedText) {
  // In order: empty text, an odd length, letters outside the hex digits, and a space inside text
  // of even length.
  for (std::string bad : {"", "abc", "zz", "a1 b"}) EXPECT_FALSE(sh::from_hex(bad)) << bad;
  // In order: empty text, a length that is not a multiple of four, and two texts of the right
  // length with characters outside the alphabet.
  for (std::string bad : {"", "abc", "ab!=", "####"}) EXPECT_FALSE(sh::from_base64(bad)) << bad;
  EXPECT_EQ(sh::from_base64("AQID"), (sh::Bytes{1, 2, 3}));
  EXPECT_EQ(sh::from_base64("AQ=="), (sh::Bytes{1}));
}

// GoogleTest builds a new fixture for each test, so each starts with its own running service and
// one user, alice, and leaves nothing behind for the next. The get and send helpers act as alice
// and check the status, 200 unless told otherwise.
class ShieldRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    token = service.create_user("alice", std::string(64, 'a'));
  }

  // A new client is made for each request, with alice's token among its default headers. Tests
  // that need a caller without a token build their own client.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", service.port());
    c.set_default_headers({{"X-ZoRV-Token", token}});
    // The simulated extension runs 600,000 PBKDF2 rounds; a busy machine may need long.
    c.set_read_timeout(std::chrono::seconds(120));
    return c;
  }

  // The body is parsed whatever the status, so an error answer must be JSON as well. With no
  // answer at all the failure is recorded and a null value returned, which lets the test carry on.
  json get(const std::string& path, int status = 200) {
    auto res = client().Get(path);
    if (!res) {
      ADD_FAILURE() << "no answer to GET " << path;
      return json();
    }
    EXPECT_EQ(res->status, status) << path << ": " << res->body;
    return json::parse(res->body);
  }

  json send(const std::string& method, const std::string& path, const json& body, int status = 200) {
    auto c = client();
    // Anything but POST, PUT or PATCH is sent as DELETE, which carries no body; that is why
    // callers pass nullptr there.
    httplib::Result res = method == "POST"    ? c.Post(path, body.dump(), "application/json")
                          : method == "PUT"   ? c.Put(path, body.dump(), "application/json")
                          : method == "PATCH" ? c.Patch(path, body.dump(), "application/json")
                                              : c.Delete(path);
    if (!res) {
      ADD_FAILURE() << "no answer to " << method << " " << path;
      return json();
    }
    EXPECT_EQ(res->status, status) << method << " " << path << ": " << res->body;
    // An empty body is not valid JSON and would make parse throw, so it becomes a null value.
    return res->body.empty() ? json() : json::parse(res->body);
  }

  FakeService service;
  std::string token;
};

// Follows the whole chain from outside: the test derives the keys again from the password and the
// salt in the answer, then opens what the service stored.
TEST_F(ShieldRoutesTest, TheSimulatedExtensionWrapsTheKeyAndSavesPasswords) {
  auto paired = send("POST", "/_test/shield/activate", {{"username", "alice"}, {"password", "pw 1"}});
  std::string user_id = paired["user_id"];
  auto salt = paired["shield_salt"].get<std::string>();
  // 32 hex digits, so 16 bytes of salt once strong_key has decoded it.
  EXPECT_EQ(salt.size(), 32u);
  EXPECT_EQ(get("/_wallet/shield/activate"), (json{{"has_shield_key", true}, {"user_id", user_id}}));

  // The pre-login needs no token.
  httplib::Client anonymous("127.0.0.1", service.port());
  auto res = anonymous.Post("/_wallet/shield/pre-login", R"({"username":"alice"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), (json{{"shield_salt", salt}}));

  auto record = get("/_wallet/shield-key");
  auto wrap = sh::wrap_key(sh::strong_key("pw 1", "alice", salt), user_id);
  auto master = sh::unwrap_master_key({record["wrapped_key"], record["wrap_iv"]}, wrap, user_id);
  ASSERT_TRUE(master);
  // Opening the record would already fail on a wrong key; this also shows that the activation
  // answer gave the same master key.
  EXPECT_EQ(sh::to_base64(*master), paired["master_key"]);

  // The slash and the space make this domain a test of path handling. They are sent as %2F and %20
  // so that the domain stays one path segment, and the item opens only with the decoded text, as
  // the domain is part of its additional data.
  send("POST", "/_test/shield/credential",
       {{"username", "alice"}, {"domain", "a.example/x y"}, {"login", "bob"}, {"password", "s3cret"}}, 201);
  auto item = get("/_wallet/shield/credential/a.example%2Fx%20y");
  EXPECT_EQ(item["domain"], "a.example/x y");
  auto plain = sh::decrypt_item(*master, item["credential_encrypted"], sh::kCredentialKind, sh::kDefaultProfile,
                                "a.example/x y");
  EXPECT_EQ(json::parse(plain.value()), (json{{"username", "bob"}, {"password", "s3cret"}}));

  EXPECT_EQ(send("POST", "/_test/shield/key-opens", {{"username", "alice"}, {"password", "pw 1"}})["opens"], true);
  // A wrong password is a normal answer with status 200 and "opens" false, not an error.
  EXPECT_EQ(send("POST", "/_test/shield/key-opens", {{"username", "alice"}, {"password", "pw 2"}})["opens"], false);
}

// An explicit null asks for a key without a salt, so the user name supplies it.
TEST_F(ShieldRoutesTest, AKeyIsReplacedAndTheSaltMayBeAbsent) {
  send("POST", "/_test/shield/activate", {{"username", "alice"}, {"password", "pw"}, {"shield_salt", nullptr}});
  EXPECT_EQ(send("POST", "/_wallet/shield/pre-login", {{"username", "alice"}}), (json{{"shield_salt", nullptr}}));
  // An unknown user gets the same answer as a user without a salt.
  EXPECT_EQ(send("POST", "/_wallet/shield/pre-login", {{"username", "nobody"}}), (json{{"shield_salt", nullptr}}));

  std::string iv = sh::to_base64(sh::random_bytes(12));
  // PUT replaces the key that activation stored, while POST further down is refused with 409
  // because a key already exists.
  send("PUT", "/_wallet/shield-key", {{"wrapped_key", "AAAA"}, {"wrap_iv", iv}});
  EXPECT_EQ(get("/_wallet/shield-key"), (json{{"wrapped_key", "AAAA"}, {"wrap_iv", iv}}));
  // "AAAA" is valid base64 but decodes to 3 bytes, and the IV must have 12.
  send("PUT", "/_wallet/shield-key", {{"wrapped_key", "AAAA"}, {"wrap_iv", "AAAA"}}, 400);
  send("POST", "/_wallet/shield-key", {{"wrapped_key", "AAAA"}, {"wrap_iv", iv}}, 409);
}

TEST_F(ShieldRoutesTest, APairingCodeIsConfirmedAfterAFewPolls) {
  get("/_wallet/shield-key", 404);
  // Sets up the password the simulated extension will use; no key exists until the pairing has
  // been confirmed.
  send("POST", "/_test/shield/extension", {{"username", "alice"}, {"password", "typed in popup"}});
  auto code = send("POST", "/_wallet/shield/pair-code", json::object());
  EXPECT_FALSE(code["code"].get<std::string>().empty());
  std::vector<bool> polls;
  // Each poll moves the pairing along: the first two still answer false, the third confirms it,
  // and the fourth shows that it stays confirmed. An extra call to this route before the loop
  // would shift the pattern.
  for (int i = 0; i < 4; ++i) polls.push_back(get("/_wallet/shield/activate")["has_shield_key"]);
  EXPECT_EQ(polls, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(send("POST", "/_test/shield/key-opens", {{"username", "alice"}, {"password", "typed in popup"}})["opens"],
            true);
  EXPECT_EQ(get("/_wallet/shield/devices")["devices"].size(), 1u);
}

// The chosen code holds a space and an ampersand, characters that need escaping in a URL. It
// serves for one request only, and the next code must differ.
TEST_F(ShieldRoutesTest, ATestMayChooseTheNextPairingCode) {
  send("POST", "/_test/shield/extension", {{"username", "alice"}, {"password", "pw"}, {"pair_code", "a b&c"}});
  EXPECT_EQ(send("POST", "/_wallet/shield/pair-code", json::object())["code"], "a b&c");
  EXPECT_NE(send("POST", "/_wallet/shield/pair-code", json::object())["code"], "a b&c");
}

TEST_F(ShieldRoutesTest, SessionsFilterByProfileAndChangeStatus) {
  // Three sessions, of which two share a profile and the first has none, so the filter should
  // leave 2 of 3, still in the order they were added.
  for (auto [domain, profile] : {std::pair{"a.com", json(nullptr)}, {"b.com", json("prf_x")}, {"c.com", json("prf_x")}})
    send("POST", "/_test/shield/session", {{"username", "alice"}, {"domain", domain}, {"profile_id", profile}}, 201);
  auto all = get("/_wallet/shield/sessions");
  EXPECT_EQ(all["total"], 3);
  auto mine = get("/_wallet/shield/sessions?profile_id=prf_x");
  EXPECT_EQ(mine["total"], 2);
  EXPECT_EQ(mine["sessions"][0]["domain"], "b.com");

  // The first session is the a.com one, without a profile; the later checks on the audit log rely
  // on that.
  std::string id = all["sessions"][0]["id"];
  EXPECT_EQ(all["sessions"][0]["profile_id"], nullptr);
  send("PATCH", "/_wallet/shield/sessions/" + id + "/status", {{"status", "locked"}});
  EXPECT_EQ(get("/_wallet/shield/sessions/" + id)["status"], "locked");
  // An unknown status is refused and must not be logged, so the "lock" total below stays at 1.
  send("PATCH", "/_wallet/shield/sessions/" + id + "/status", {{"status", "gone"}}, 400);
  send("DELETE", "/_wallet/shield/sessions/" + id, nullptr);
  get("/_wallet/shield/sessions/" + id, 404);
  send("DELETE", "/_wallet/shield/sessions/" + id, nullptr, 404);
  EXPECT_EQ(get("/_wallet/shield/audit?action=lock")["total"], 1);
  // Deleting a session is logged as "kill" with its domain, which can still be read after the
  // session itself is gone.
  EXPECT_EQ(get("/_wallet/shield/audit?action=kill")["events"][0]["domain"], "a.com");
}

TEST_F(ShieldRoutesTest, ProfilesAreCheckedAndTakeTheirRecordsWithThem) {
  struct Case {
    json body;
    int status;
  };
  // The cases run in order against the same user, and the last one counts on the first having been
  // stored. Names may have 50 characters but not 51 and must not be blank; a disposable profile
  // needs an accepted lifetime, where 30 passes and 45 does not; a lasting profile must not have
  // one. Three cases answer 201.
  std::vector<Case> cases = {
      {{{"name", " Work "}, {"icon", "💼"}, {"is_disposable", false}}, 201},
      {{{"name", "Temp"}, {"icon", nullptr}, {"is_disposable", true}, {"ttl_minutes", 30}}, 201},
      {{{"name", "   "}, {"icon", "🚀"}, {"is_disposable", false}}, 400},
      {{{"name", std::string(51, 'x')}, {"icon", "🚀"}, {"is_disposable", false}}, 400},
      {{{"name", std::string(50, 'x')}, {"icon", "🚀"}, {"is_disposable", false}}, 201},
      {{{"name", "NoTtl"}, {"icon", "🚀"}, {"is_disposable", true}}, 400},
      {{{"name", "BadTtl"}, {"icon", "🚀"}, {"is_disposable", true}, {"ttl_minutes", 45}}, 400},
      {{{"name", "Kept"}, {"icon", "🚀"}, {"is_disposable", false}, {"ttl_minutes", 120}}, 400},
      {{{"name", " Work "}, {"icon", "🚀"}, {"is_disposable", false}}, 409},
  };
  for (const auto& c : cases) send("POST", "/_wallet/shield/profile", c.body, c.status);

  auto profiles = get("/_wallet/shield/profiles")["profiles"];
  ASSERT_EQ(profiles.size(), 3u);
  // The name keeps its outer spaces, although a name made only of spaces is refused.
  EXPECT_EQ(profiles[0]["name"], " Work ");
  EXPECT_EQ(profiles[0]["ttl_expires_at"], nullptr);
  EXPECT_TRUE(profiles[1]["ttl_expires_at"].is_string());
  EXPECT_EQ(profiles[1]["icon"], nullptr);

  // Three profiles are stored already, so these two bring the count to five and the sixth is
  // refused with 403.
  send("POST", "/_wallet/shield/profile", {{"name", "Four"}, {"icon", "🚀"}, {"is_disposable", false}}, 201);
  send("POST", "/_wallet/shield/profile", {{"name", "Five"}, {"icon", "🚀"}, {"is_disposable", false}}, 201);
  send("POST", "/_wallet/shield/profile", {{"name", "Six"}, {"icon", "🚀"}, {"is_disposable", false}}, 403);

  std::string id = profiles[0]["id"];
  // One session belongs to the profile and one to none. Deleting the profile must take the first
  // with it and leave the second, hence a total of 1.
  send("POST", "/_test/shield/session", {{"username", "alice"}, {"domain", "a.com"}, {"profile_id", id}}, 201);
  send("POST", "/_test/shield/session", {{"username", "alice"}, {"domain", "b.com"}}, 201);
  send("DELETE", "/_wallet/shield/profile/" + id, nullptr);
  send("DELETE", "/_wallet/shield/profile/" + id, nullptr, 404);
  EXPECT_EQ(get("/_wallet/shield/sessions")["total"], 1);
}

TEST_F(ShieldRoutesTest, CredentialsAreFoundAndDeletedByDomain) {
  // Credentials are sealed with the master key, so the user needs one before any can be saved.
  send("POST", "/_test/shield/activate", {{"username", "alice"}, {"password", "pw"}});
  // a.com is saved twice on purpose: saving adds a second record and does not replace the first.
  // With c.com below that makes 4.
  for (const char* domain : {"a.com", "b.com", "a.com"})
    send("POST", "/_test/shield/credential",
         {{"username", "alice"}, {"domain", domain}, {"login", "u"}, {"password", "p"}}, 201);
  send("POST", "/_test/shield/credential",
       {{"username", "alice"}, {"domain", "c.com"}, {"login", "u"}, {"password", "p"}, {"profile_id", "prf_9"}}, 201);
  auto list = get("/_wallet/shield/credentials");
  EXPECT_EQ(list["total"], 4);
  EXPECT_EQ(list["credentials"][0].size(), 3u);
  EXPECT_EQ(get("/_wallet/shield/credentials?profile_id=prf_9")["total"], 1);
  // Of the two a.com records the lookup returns the later one, third in the list.
  EXPECT_EQ(get("/_wallet/shield/credential/a.com")["id"], list["credentials"][2]["id"]);
  get("/_wallet/shield/credential/c.com?profile_id=prf_1", 404);

  // Deleting by domain takes both a.com records, leaving b.com and c.com.
  EXPECT_EQ(send("DELETE", "/_wallet/shield/credential/a.com", nullptr)["deleted"], 2);
  send("DELETE", "/_wallet/shield/credential/a.com", nullptr, 404);
  EXPECT_EQ(get("/_wallet/shield/credentials")["total"], 2);
}

TEST_F(ShieldRoutesTest, AuditPagesNewestFirstWithFilteredTotals) {
  // Odd numbers are "lock", giving 30 of the 60 events. The first 10 have the mail domain, and 5
  // of those are odd, which is the total expected when both filters are used.
  for (int i = 0; i < 60; ++i)
    send("POST", "/_test/shield/audit",
         {{"username", "alice"}, {"action", i % 2 ? "lock" : "protect"}, {"domain", i < 10 ? "Mail.example" : "x.org"}},
         201);
  auto page = get("/_wallet/shield/audit?limit=50&offset=0");
  EXPECT_EQ(page["total"], 60);
  EXPECT_EQ(page["events"].size(), 50u);
  // Event 59 comes first and has the x.org domain; oldest first would show Mail.example here.
  EXPECT_EQ(page["events"][0]["domain"], "x.org");
  EXPECT_EQ(get("/_wallet/shield/audit?limit=50&offset=50")["events"].size(), 10u);
  // The total counts the events that match the filter, not those on the page: 30 here, although at
  // most 5 are returned.
  EXPECT_EQ(get("/_wallet/shield/audit?action=lock&limit=5")["total"], 30);
  // "mail" finds "Mail.example", so the domain filter matches part of the name, and the MAIL query
  // below shows that case is ignored.
  auto mail = get("/_wallet/shield/audit?domain=mail&limit=50");
  EXPECT_EQ(mail["total"], 10);
  EXPECT_EQ(get("/_wallet/shield/audit?action=lock&domain=MAIL")["total"], 5);
  get("/_wallet/shield/audit?limit=-1", 400);
  get("/_wallet/shield/audit?offset=x", 400);
}

TEST_F(ShieldRoutesTest, EveryServiceRouteNeedsTheTokenButThePreLogin) {
  httplib::Client anonymous("127.0.0.1", service.port());
  for (const char* path : {"/_wallet/shield/activate", "/_wallet/shield-key", "/_wallet/shield/sessions",
                           "/_wallet/shield/credentials", "/_wallet/shield/profiles", "/_wallet/shield/audit",
                           "/_wallet/shield/devices", "/_wallet/shield/blob/settings"}) {
    // No blob or key has been stored, yet the answer is 401 and not 404, so the token must be
    // checked before anything is looked up.
    auto res = anonymous.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << path;
  }
}

TEST_F(ShieldRoutesTest, BlobsAndDevicesKeepWhatTheExtensionSends) {
  send("POST", "/_wallet/shield/blob/settings", {{"a", 1}});
  // The answer puts the stored object under "data" beside its type, and does not return it bare.
  EXPECT_EQ(get("/_wallet/shield/blob/settings"), (json{{"type", "settings"}, {"data", {{"a", 1}}}}));
  send("DELETE", "/_wallet/shield/blob/settings", nullptr);
  get("/_wallet/shield/blob/settings", 404);
  send("POST", "/_wallet/shield/logout", json::object());

  // Activating also registers a device, which gives the list an entry to delete; the second delete
  // finds nothing and gets 404.
  send("POST", "/_test/shield/activate", {{"username", "alice"}, {"password", "pw"}});
  std::string device = get("/_wallet/shield/devices")["devices"][0]["device_id"];
  send("DELETE", "/_wallet/shield/devices/" + device, nullptr);
  send("DELETE", "/_wallet/shield/devices/" + device, nullptr, 404);
}

}  // namespace
}  // namespace zorv::fake
