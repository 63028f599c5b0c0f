/*
 * Runs the device commands against a fake wallet service and checks both ends: the request the
 * service receives and the record or error the page gets back. The first tests feed in fixed
 * answers, so they pin down how an answer is read or turned into an error. The later ones let the
 * fake's own plan rules answer, so calls build on each other and their order matters. A test signs
 * in before it expects a command to reach the service, since without a session a command is
 * refused first.
 */
#include "commands/devices.h"

#include "commands/wallet_fixture.h"

namespace zorv {
namespace {

using fake::Canned;
using testing::answer;
using testing::Exchange;
using testing::ExpectedRequest;

// Adds nothing to the base fixture; the service, the sign-in and the call helpers come from there.
// GoogleTest builds a new fixture object for each test, and the tests below count on starting with
// no session and no recorded requests.
class DevicesTest : public testing::WalletServiceTest {};

// Holds every key device_register requires, so a test that uses it gets past the argument check
// and any refusal it sees comes from the session or the service.
constexpr const char* kRegisterArgs = R"({"platform":"android","push_token":"fcm:1","public_key_spki_b64":"MFkw"})";

// Fields the record does not know, such as count, model and ok, are dropped, and the answer's keys
// may come in any order. A missing last_seen_at reaches the page as null, just like one sent as
// null.
TEST_F(DevicesTest, EachCommandSendsItsRequestAndHandsOnItsRecord) {
  // Each row gives the command, its arguments, the request that must arrive, the service's answer
  // and the record the page must get. A GET row has nullopt for its body, while device_revoke_all
  // posts an empty object even when it is given a device_id. The count 4294967295 is the largest
  // 32-bit unsigned value and must pass unchanged.
  const Exchange cases[] = {
      {"device_list", "{}", {"GET", "/_wallet/device/status", true, std::nullopt},
       R"({"count":3,"devices":[)"
       R"({"push_stale":false,"registered_at":"r1","attestation_level":"strongbox","platform":"android","device_id":"d1","model":"Pixel"},)"
       R"({"device_id":"d2","platform":"ios","attestation_level":"tee","registered_at":"r2","last_seen_at":null,"push_stale":true},)"
       R"({"device_id":"d3","platform":"ios","attestation_level":"tee","registered_at":"r3","last_seen_at":"s3","push_stale":false}]})",
       R"({"devices":[)"
       R"({"device_id":"d1","platform":"android","attestation_level":"strongbox","registered_at":"r1","last_seen_at":null,"push_stale":false},)"
       R"({"device_id":"d2","platform":"ios","attestation_level":"tee","registered_at":"r2","last_seen_at":null,"push_stale":true},)"
       R"({"device_id":"d3","platform":"ios","attestation_level":"tee","registered_at":"r3","last_seen_at":"s3","push_stale":false}]})"},
      {"device_list", "{}", {"GET", "/_wallet/device/status", true, std::nullopt}, R"({"devices":[]})", R"({"devices":[]})"},
      {"device_register", kRegisterArgs,
       {"POST", "/_wallet/device/register", true, R"({"public_key_spki_b64":"MFkw","push_token":"fcm:1","platform":"android"})"},
       R"({"attestation_level":"software","device_id":"d1","ok":true})", R"({"device_id":"d1","attestation_level":"software"})"},
      // The platform is not checked here: only the service may refuse it.
      {"device_register", R"({"public_key_spki_b64":"","push_token":"","platform":"Windows"})",
       {"POST", "/_wallet/device/register", true, R"({"public_key_spki_b64":"","push_token":"","platform":"Windows"})"},
       R"({"device_id":"d2","attestation_level":"tee"})", R"({"device_id":"d2","attestation_level":"tee"})"},
      {"device_revoke", R"({"device_id":""})", {"POST", "/_wallet/device/revoke", true, R"({"device_id":""})"},
       R"({"device_id":"","revoked":true})", R"({"revoked":true,"device_id":""})"},
      {"device_revoke_all", R"({"device_id":"ignored"})", {"POST", "/_wallet/device/revoke-all", true, "{}"},
       R"({"revoked_count":4294967295})", R"({"revoked_count":4294967295})"},
      {"device_update_push_token", R"({"new_push_token":"fcm:2","device_id":"d1"})",
       {"POST", "/_wallet/device/update-push-token", true, R"({"device_id":"d1","new_push_token":"fcm:2"})"},
       R"({"updated":false,"device_id":"d1"})", R"({"updated":false})"},
  };
  // One sign-in serves all rows; without it each command would stop at the session check and send
  // nothing.
  sign_in();
  for (const auto& c : cases) expect_exchange(c);
}

// The service answers with success here, but the body does not match the record, so the command
// must fail rather than hand on a partly filled one.
TEST_F(DevicesTest, AnswersThatDoNotFitTheRecordAreParseErrors) {
  // Builds a list of one device whose id, registration time and push_stale are valid, and appends
  // the fields under test. With "platform":"ios","attestation_level":"TEE" the level is thus the
  // only misfit, so the error cannot come from a missing field.
  auto device = [](const std::string& fields) {
    return R"({"devices":[{"device_id":"d","registered_at":"r","push_stale":false,)" + fields + "}]}";
  };
  // Platform and attestation level are matched by exact case: "Android" and "TEE" fail where
  // "android" and "tee" pass. A count must be written as an integer from 0 to 4294967295, so -1
  // and 4294967296 fail, and so do 1e2 and 2.0 although their values are whole. A key given twice
  // is refused even when both values agree.
  struct Case {
    const char* name;
    const char* args;
    const char* method;
    const char* path;
    // Owns its text, because device() returns a temporary string that a plain pointer would
    // outlive.
    std::string body;
  } cases[] = {
      {"device_list", "{}", "GET", "/_wallet/device/status", device(R"("platform":"Android","attestation_level":"tee")")},
      {"device_list", "{}", "GET", "/_wallet/device/status", device(R"("platform":"windows","attestation_level":"tee")")},
      {"device_list", "{}", "GET", "/_wallet/device/status", device(R"("platform":"ios","attestation_level":"TEE")")},
      {"device_list", "{}", "GET", "/_wallet/device/status", device(R"("platform":"ios","attestation_level":null)")},
      {"device_list", "{}", "GET", "/_wallet/device/status", device(R"("platform":"ios","attestation_level":"tee","last_seen_at":5)")},
      {"device_list", "{}", "GET", "/_wallet/device/status", R"({"devices":[{"device_id":"d","platform":"ios","attestation_level":"tee","registered_at":"r"}]})"},
      {"device_list", "{}", "GET", "/_wallet/device/status", R"({"devices":null})"},
      {"device_list", "{}", "GET", "/_wallet/device/status", ""},
      {"device_register", kRegisterArgs, "POST", "/_wallet/device/register", R"({"device_id":"d"})"},
      {"device_revoke", R"({"device_id":"d"})", "POST", "/_wallet/device/revoke", R"({"revoked":"true","device_id":"d"})"},
      {"device_revoke_all", "{}", "POST", "/_wallet/device/revoke-all", R"({"revoked_count":-1})"},
      {"device_revoke_all", "{}", "POST", "/_wallet/device/revoke-all", R"({"revoked_count":4294967296})"},
      {"device_revoke_all", "{}", "POST", "/_wallet/device/revoke-all", R"({"revoked_count":1e2})"},
      {"device_revoke_all", "{}", "POST", "/_wallet/device/revoke-all", R"({"revoked_count":2.0})"},
      {"device_update_push_token", R"({"device_id":"d","new_push_token":"t"})", "POST",
       "/_wallet/device/update-push-token", R"({"updated":true,"updated":true})"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A misfit is reported through ZorvCommandError::unknown, a kind without a hint, so
    // fix_command must be null.
    EXPECT_TRUE(parse_error(c.name, c.args, c.method, c.path, c.body)["fix_command"].is_null());
  }
}

// The last part of the problem's type decides the error, not the status: 409 stands for both
// max_devices and push_token_conflict. A plain text answer has no type, so the status decides and
// the body becomes the detail; a bare 404 gives device_not_found. A 404 whose type is "conflict"
// still ends as unknown, so an unmapped type does not fall back to the status.
TEST_F(DevicesTest, ServiceProblemsBecomeTheDeviceErrors) {
  struct Case {
    Canned canned;
    const char* code;
    const char* message;
    // Null where the error carries no hint.
    const char* fix;
  } cases[] = {
      {Canned::problem(409, "https://zorv.dev/problems/max_devices", "Limit is 3"), "max_devices_reached",
       "Maximum devices reached: Limit is 3", "Revoke an existing device first."},
      {Canned::problem(403, "https://zorv.dev/problems/tier_not_allowed", "Paid plans only"), "tier_not_allowed",
       "Tier not allowed: Paid plans only", "Upgrade your plan."},
      {Canned::problem(409, "https://zorv.dev/problems/push_token_conflict", "Taken"), "push_token_conflict",
       "Push token conflict: Taken", "Revoke the existing device first."},
      {Canned::problem(404, "https://zorv.dev/problems/device_not_found", "No device d"), "device_not_found",
       "Device not found: No device d", "Check registered devices."},
      {Canned::problem(400, "https://zorv.dev/problems/device_routing_disabled", "ignored"), "device_routing_disabled",
       "Device routing is disabled", nullptr},
      {{404, "no such device", "text/plain"}, "device_not_found", "Device not found: no such device",
       "Check registered devices."},
      {Canned::problem(404, "https://zorv.dev/problems/conflict", "Other"), "unknown", "Other", nullptr},
      {{403, "forbidden", "text/plain"}, "tier_not_allowed", "Tier not allowed: forbidden", "Upgrade your plan."},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // map_api_error takes only a status and a body, not the command, so sending every problem
    // through device_register is enough to cover the mapping.
    service.fail("POST", "/_wallet/device/register", c.canned, 1);
    auto e = rejected("device_register", kRegisterArgs);
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(e["message"], c.message);
    // A null pointer cannot be made into a JSON string to compare with, so rows without a hint
    // check for JSON null instead.
    if (c.fix) EXPECT_EQ(e["fix_command"], c.fix);
    else EXPECT_TRUE(e["fix_command"].is_null());
  }
}

// Nobody is signed in during this test. The bad arguments are still reported as such, which shows
// that they are checked before the session.
TEST_F(DevicesTest, ArgumentsAndSessionAreCheckedBeforeAnyRequest) {
  struct Case {
    const char* name;
    const char* args;
    const char* refusal;
  } cases[] = {
      {"device_register", R"({"public_key_spki_b64":"k","platform":"ios"})",
       "invalid args `push_token` for command `device_register`: command device_register missing required key push_token"},
      {"device_revoke", R"({"device_id":7})", "invalid args `device_id` for command `device_revoke`: invalid type: number, expected a string"},
      {"device_update_push_token", R"({"device_id":"d"})",
       "invalid args `new_push_token` for command `device_update_push_token`: command device_update_push_token missing required key new_push_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    testing::Answer a = call(c.name, c.args);
    // Argument refusals reach the page as plain text, unlike command errors, which are objects
    // with a code, a message and a hint.
    EXPECT_EQ(a.kind, testing::Answer::Kind::RejectedText);
    EXPECT_EQ(a.text, c.refusal);
  }
  // The arguments are valid here, so the missing session is the only reason left for a refusal.
  const std::pair<const char*, const char*> calls[] = {
      {"device_list", "{}"},
      {"device_register", kRegisterArgs},
      {"device_revoke", R"({"device_id":"d"})"},
      {"device_revoke_all", "{}"},
      {"device_update_push_token", R"({"device_id":"d","new_push_token":"t"})"},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rejected(name, args)["message"], testing::kNotLoggedIn);
  }
  // Checked once at the end, so it covers the bad arguments and the missing session together.
  EXPECT_TRUE(service.requests().empty());
}

// Listing is allowed on the free plan and gives an empty array; only registering is refused.
TEST_F(DevicesTest, AFreePlanHasNoDevices) {
  sign_in("alice", "free");
  EXPECT_EQ(ok("device_list")["devices"], nlohmann::json::array());
  EXPECT_EQ(rejected("device_register", kRegisterArgs)["code"], "tier_not_allowed");
}

// The steps share one account and depend on each other. Tokens p1 and p2 are accepted, a second p1
// is a conflict and takes no place, p3 fills the third and last place, and p4 is over the limit.
TEST_F(DevicesTest, APaidPlanRegistersUpToItsLimitAndRevokes) {
  sign_in("alice", "pro");
  // Uses call() rather than ok() because some registrations are meant to fail; value() then holds
  // either the record or the error object. The arguments are pasted into the JSON unescaped, so
  // pass plain text only.
  auto register_device = [&](const std::string& platform, const std::string& push) {
    return call("device_register",
                R"({"public_key_spki_b64":"MFkw","push_token":")" + push + R"(","platform":")" + platform + R"("})");
  };
  std::string first = register_device("android", "p1").value()["device_id"];
  EXPECT_EQ(register_device("ios", "p2").value()["attestation_level"], "tee");
  EXPECT_EQ(register_device("ios", "p1").value()["code"], "push_token_conflict");
  // Must succeed, as the limit check on the next line and the later counts need three registered
  // devices.
  ASSERT_TRUE(register_device("ios", "p3").ok());
  EXPECT_EQ(register_device("ios", "p4").value()["code"], "max_devices_reached");

  auto listed = ok("device_list")["devices"];
  // Stops the test on a wrong size, so that the indexing below stays within the array.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["device_id"], first);
  EXPECT_EQ(listed[0]["platform"], "android");
  EXPECT_TRUE(listed[0]["last_seen_at"].is_null());

  // The token p9 is free and is accepted, while p3 on the next line still belongs to the third
  // device and is a conflict.
  EXPECT_EQ(ok("device_update_push_token", R"({"device_id":")" + first + R"(","new_push_token":"p9"})")["updated"], true);
  EXPECT_EQ(rejected("device_update_push_token", R"({"device_id":")" + first + R"(","new_push_token":"p3"})")["code"],
            "push_token_conflict");
  // It was null before the token update, so a successful update also counts as the device being
  // seen.
  EXPECT_FALSE(ok("device_list")["devices"][0]["last_seen_at"].is_null());

  EXPECT_EQ(ok("device_revoke", R"({"device_id":")" + first + R"("})")["revoked"], true);
  // The device is gone after the first revoke, so a second one is an error. Revoking all devices
  // differs: with none left it succeeds and reports 0.
  EXPECT_EQ(rejected("device_revoke", R"({"device_id":")" + first + R"("})")["code"], "device_not_found");
  // Three were registered and one was revoked above, which leaves two.
  EXPECT_EQ(ok("device_revoke_all")["revoked_count"], 2);
  EXPECT_EQ(ok("device_list")["devices"].size(), 0u);
  EXPECT_EQ(ok("device_revoke_all")["revoked_count"], 0);
}

// Phones cannot pair in a test: the fake's control registers one as a
// finished pairing would, under the same plan limits.
TEST_F(DevicesTest, TheTestControlRegistersPhonesWithinThePlan) {
  // Starts on the free plan so that the first seed is refused with 403; the same body is accepted
  // once the plan has been raised.
  sign_in("alice", "free");
  httplib::Client client(service.url());
  auto seed = [&](const std::string& body) {
    return client.Post("/_test/devices/register", body, "application/json")->status;
  };
  const std::string phone =
      R"({"username":"alice","platform":"ios","registered_at":"2026-01-02T03:04:05","last_seen_at":null,"push_stale":true})";
  EXPECT_EQ(seed(phone), 403);
  EXPECT_EQ(client.Post("/_test/cloud/plan", R"({"username":"alice","tier":"budget"})", "application/json")->status, 200);
  EXPECT_EQ(seed(phone), 200);
  // The budget plan has room for one phone, so the same request now gives 409.
  EXPECT_EQ(seed(phone), 409);
  EXPECT_EQ(seed(R"({"username":"nobody","platform":"ios"})"), 404);
  // The plan is already full, yet the wrong type gives 400 and not 409, so the body is checked
  // before the limit.
  EXPECT_EQ(seed(R"({"username":"alice","platform":"ios","push_stale":"yes"})"), 400);

  auto listed = ok("device_list")["devices"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["platform"], "ios");
  // The seed body names no attestation level; the fake fills in "tee" for an ios phone, as it does
  // for a normal registration.
  EXPECT_EQ(listed[0]["attestation_level"], "tee");
  EXPECT_EQ(listed[0]["registered_at"], "2026-01-02T03:04:05");
  EXPECT_TRUE(listed[0]["last_seen_at"].is_null());
  EXPECT_EQ(listed[0]["push_stale"], true);
}

}  // namespace
}  // namespace zorv
