/*
 * Runs the wallet address and grant commands against the fake wallet service and checks what is
 * sent and what comes back. Fixed answers cover the reading of records, including their array
 * form, their number ranges and their misfits. The last test uses the fake's real state instead
 * and follows one grant from its owner to its receiver and back, switching the stored session
 * between the two users. Commands need a session to reach the service, so the tests sign in first
 * unless the refusal itself is under test.
 */
#include "commands/grants.h"

#include "commands/wallet_fixture.h"

namespace zorv {
namespace {

using testing::answer;
using testing::Exchange;
using testing::ExpectedRequest;

// Only names the group; the service, the session helpers and the call helpers belong to the base
// fixture.
class GrantsTest : public testing::WalletServiceTest {};

// Unknown fields in an answer, such as x, more and status, are dropped before the record reaches
// the page.
TEST_F(GrantsTest, EachCommandSendsItsRequestAndHandsOnItsRecord) {
  // In a listed grant, max_uses, rate_limit_per_minute and expires_at are always written, as null
  // when absent, but grantee_address and owner_address are left out when they have no value. In
  // the array form the position names the field: the ten values of the gr_1 row end in null and
  // "zorv_me", so there is no grantee and the owner is zorv_me. The value 18446744073709551615 is
  // the largest 64-bit unsigned number and must arrive exactly, which a double could not do.
  const Exchange cases[] = {
      {"get_wallet_addresses", "{}", {"GET", "/_wallet/addresses", true, std::nullopt},
       R"({"addresses":[{"created_at":"c","verified":true,"address_type":"username","address":"zorv_alice","x":1}],"more":2})",
       R"({"addresses":[{"address":"zorv_alice","address_type":"username","verified":true,"created_at":"c"}]})"},
      {"get_wallet_addresses", "{}", {"GET", "/_wallet/addresses", true, std::nullopt}, R"({"addresses":[]})",
       R"({"addresses":[]})"},
      // The array form holds every field in declaration order.
      {"get_wallet_addresses", "{}", {"GET", "/_wallet/addresses", true, std::nullopt},
       R"([[["zorv_bob","username",false,"c"]]])",
       R"({"addresses":[{"address":"zorv_bob","address_type":"username","verified":false,"created_at":"c"}]})"},
      {"create_grant", R"({"ref_name":"oa","grantee_address":"zorv_bob"})",
       {"POST", "/_wallet/grant", true, R"({"grantee_address":"zorv_bob","ref_name":"oa"})"},
       R"({"expires_at":"e","zorvw_token":"zorvw_oa_gr_1","ref_name":"oa","grantee_address":"zorv_bob","grant_id":"gr_1","status":"active"})",
       R"({"grant_id":"gr_1","grantee_address":"zorv_bob","ref_name":"oa","zorvw_token":"zorvw_oa_gr_1","expires_at":"e"})"},
      {"create_grant",
       R"({"grantee_address":"g","ref_name":"r","rate_limit_per_minute":4294967295,"max_uses":18446744073709551615,"expires_in_hours":24})",
       {"POST", "/_wallet/grant", true,
        R"({"expires_in_hours":24,"grantee_address":"g","max_uses":18446744073709551615,"rate_limit_per_minute":4294967295,"ref_name":"r"})"},
       R"({"grant_id":"gr_2","grantee_address":"g","ref_name":"r","zorvw_token":"k","expires_at":"e"})",
       R"({"grant_id":"gr_2","grantee_address":"g","ref_name":"r","zorvw_token":"k","expires_at":"e"})"},
      // A given zero is sent; null is left out.
      {"create_grant", R"({"grantee_address":"g","ref_name":"r","max_uses":0,"rate_limit_per_minute":null})",
       {"POST", "/_wallet/grant", true, R"({"grantee_address":"g","max_uses":0,"ref_name":"r"})"},
       R"({"grant_id":"gr_3","grantee_address":"g","ref_name":"r","zorvw_token":"k","expires_at":"e"})",
       R"({"grant_id":"gr_3","grantee_address":"g","ref_name":"r","zorvw_token":"k","expires_at":"e"})"},
      {"revoke_grant", R"({"grant_id":"gr_1"})", {"POST", "/_wallet/grant/revoke", true, R"({"grant_id":"gr_1"})"},
       R"({"grant_id":"gr_1","revoked":true,"at":"now"})", R"({"revoked":true,"grant_id":"gr_1"})"},
      {"list_grants", "{}", {"GET", "/_wallet/grants", true, std::nullopt},
       R"({"received":[{"grant_id":"gr_9","ref_name":"x","status":"active","uses_count":3,"created_at":"c","owner_address":"zorv_bob","max_uses":null,"z":1}],"created":[{"created_at":"c","grantee_address":"zorv_bob","expires_at":"e","rate_limit_per_minute":60,"max_uses":10,"uses_count":18446744073709551615,"status":"revoked","ref_name":"oa","grant_id":"gr_1"}]})",
       R"({"created":[{"grant_id":"gr_1","ref_name":"oa","status":"revoked","uses_count":18446744073709551615,"max_uses":10,"rate_limit_per_minute":60,"expires_at":"e","created_at":"c","grantee_address":"zorv_bob"}],"received":[{"grant_id":"gr_9","ref_name":"x","status":"active","uses_count":3,"max_uses":null,"rate_limit_per_minute":null,"expires_at":null,"created_at":"c","owner_address":"zorv_bob"}]})"},
      {"list_grants", "{}", {"GET", "/_wallet/grants", true, std::nullopt},
       R"({"created":[["gr_1","oa","active",0,null,null,null,"c",null,"zorv_me"]],"received":[]})",
       R"({"created":[{"grant_id":"gr_1","ref_name":"oa","status":"active","uses_count":0,"max_uses":null,"rate_limit_per_minute":null,"expires_at":null,"created_at":"c","owner_address":"zorv_me"}],"received":[]})"},
      {"revoke_grant", R"({"grant_id":"g"})", {"POST", "/_wallet/grant/revoke", true, R"({"grant_id":"g"})"},
       R"([false,"g"])", R"({"revoked":false,"grant_id":"g"})"},
  };
  // The session lasts for all rows, which run in turn against the same service.
  sign_in();
  for (const auto& c : cases) expect_exchange(c);
}

// The rate limit and the lifetime are 32-bit unsigned numbers and max_uses is a 64-bit one.
// 4294967296 and 18446744073709551616 are each one past the largest value and must be refused, not
// wrapped round to 0. Fractions and numbers in quotes are refused too, and the two required names
// may not be missing.
TEST_F(GrantsTest, LimitsOutsideTheirRangeAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* args;
    // The argument that the refusal must name.
    const char* key;
  } cases[] = {
      {R"({"grantee_address":"g","ref_name":"r","rate_limit_per_minute":4294967296})", "rate_limit_per_minute"},
      {R"({"grantee_address":"g","ref_name":"r","expires_in_hours":4294967296})", "expires_in_hours"},
      {R"({"grantee_address":"g","ref_name":"r","expires_in_hours":-1})", "expires_in_hours"},
      {R"({"grantee_address":"g","ref_name":"r","max_uses":-1})", "max_uses"},
      {R"({"grantee_address":"g","ref_name":"r","max_uses":18446744073709551616})", "max_uses"},
      {R"({"grantee_address":"g","ref_name":"r","max_uses":1.5})", "max_uses"},
      {R"({"grantee_address":"g","ref_name":"r","max_uses":"10"})", "max_uses"},
      {R"({"ref_name":"r"})", "grantee_address"},
      {R"({"grantee_address":"g"})", "ref_name"},
  };
  // Signed in on purpose: with a valid session, only the arguments can be the reason that nothing
  // is sent.
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    testing::Answer a = call("create_grant", c.args);
    EXPECT_EQ(a.kind, testing::Answer::Kind::RejectedText);
    // Only the start of the text is compared, up to the name of the offending argument; the reason
    // after the colon may be worded freely.
    EXPECT_TRUE(a.text.starts_with(std::string("invalid args `") + c.key + "` for command `create_grant`: ")) << a.text;
  }
  EXPECT_EQ(call("revoke_grant", "{}").kind, testing::Answer::Kind::RejectedText);
  // Covers the whole test, including the revoke_grant call without its id.
  EXPECT_TRUE(service.requests().empty());
}

// An object may leave out optional fields, but an array must have exactly as many values as the
// record has fields. A grant given as eight values is refused because ten are expected, and a
// three-value answer to revoke_grant is refused because two are expected. Repeating a key is an
// error, even if both values are the same. A null expires_at is fine in a listed grant but not in
// the answer to create_grant.
TEST_F(GrantsTest, AnswersThatDoNotFitTheRecordAreParseErrors) {
  struct Case {
    const char* name;
    const char* args;
    const char* method;
    const char* path;
    const char* body;
    // Text that must occur somewhere in the message, usually the field or record at fault, so that
    // the error points to the right place.
    const char* mentions;
  } cases[] = {
      {"list_grants", "{}", "GET", "/_wallet/grants",
       R"({"created":[{"grant_id":"g","ref_name":"r","status":"active","created_at":"c"}],"received":[]})", "uses_count"},
      {"list_grants", "{}", "GET", "/_wallet/grants",
       R"({"created":[{"grant_id":"g","ref_name":"r","status":"active","uses_count":"1","created_at":"c"}],"received":[]})",
       "uses_count"},
      {"list_grants", "{}", "GET", "/_wallet/grants",
       R"({"created":[{"grant_id":"g","ref_name":"r","status":"active","uses_count":1,"rate_limit_per_minute":4294967296,"created_at":"c"}],"received":[]})",
       "rate_limit_per_minute"},
      {"list_grants", "{}", "GET", "/_wallet/grants", R"({"created":[["g","r","active",0,null,null,null,"c"]],"received":[]})",
       "struct GrantEntry with 10 elements"},
      {"list_grants", "{}", "GET", "/_wallet/grants", R"({"created":[]})", "received"},
      {"list_grants", "{}", "GET", "/_wallet/grants", R"("nothing")", "struct GrantsListResponse"},
      {"get_wallet_addresses", "{}", "GET", "/_wallet/addresses", R"({"addresses":[{"address":"a","address_type":"t","verified":"yes","created_at":"c"}]})",
       "verified"},
      {"get_wallet_addresses", "{}", "GET", "/_wallet/addresses", R"({"addresses":[7]})", "struct WalletAddress"},
      {"get_wallet_addresses", "{}", "GET", "/_wallet/addresses", R"({"addresses":[],"addresses":[]})",
       "duplicate field `addresses`"},
      {"list_grants", "{}", "GET", "/_wallet/grants",
       R"({"created":[{"grant_id":"g","grant_id":"h","ref_name":"r","status":"s","uses_count":0,"max_uses":null,)"
       R"("rate_limit_per_minute":null,"expires_at":null,"created_at":"c","grantee_address":"a","owner_address":"o"}],)"
       R"("received":[]})",
       "duplicate field `grant_id`"},
      {"create_grant", R"({"grantee_address":"g","ref_name":"r"})", "POST", "/_wallet/grant",
       R"({"grant_id":"g","grantee_address":"g","ref_name":"r","zorvw_token":"k","expires_at":null})", "expires_at"},
      {"create_grant", R"({"grantee_address":"g","ref_name":"r"})", "POST", "/_wallet/grant", "", ""},
      {"revoke_grant", R"({"grant_id":"g"})", "POST", "/_wallet/grant/revoke", R"({"revoked":true})", "grant_id"},
      {"revoke_grant", R"({"grant_id":"g"})", "POST", "/_wallet/grant/revoke", R"([true,"g",1])",
       "struct RevokeGrantResponse with 2 elements"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Taken out as a std::string because the check searches inside the message instead of
    // comparing all of it.
    auto message = parse_error(c.name, c.args, c.method, c.path, c.body)["message"].get<std::string>();
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
  }
}

// The arguments are complete, so the refusal can only come from the missing session.
TEST_F(GrantsTest, WithoutASessionNothingIsSent) {
  const std::pair<const char*, const char*> calls[] = {
      {"get_wallet_addresses", "{}"},
      {"create_grant", R"({"grantee_address":"g","ref_name":"r"})"},
      {"revoke_grant", R"({"grant_id":"g"})"},
      {"list_grants", "{}"},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rejected(name, args)["message"], testing::kNotLoggedIn);
  }
  // Proves that the session is looked up before a request goes out, not after the service has
  // refused one.
  EXPECT_TRUE(service.requests().empty());
}

// Each step relies on the state left by the ones before it: both users exist, the key is stored,
// the grant is made, and only then do the two sides look at it.
TEST_F(GrantsTest, KeysHandedToAnotherWalletAppearOnBothSidesUntilRevoked) {
  // Bob is only created here, and his token is kept for later. Alice signs in after him, so the
  // commands that follow run as her.
  std::string bob_token = service.create_user("bob", testing::kPasswordHash);
  std::string alice_token = sign_in("alice");
  // The grant below refers to this key by name and would be refused if it did not exist yet.
  ok("add", R"({"ref_name":"oa","secret_value":"sk","provider":"openai","upstream_url":"u","inject_method":"header"})");

  auto addresses = ok("get_wallet_addresses")["addresses"];
  ASSERT_EQ(addresses.size(), 1u);
  // The address is the user name with "zorv_" in front, which is also how Bob is named as the
  // receiver below.
  EXPECT_EQ(addresses[0]["address"], "zorv_alice");

  // Sets a use limit and a lifetime but no rate limit, so the list must later show max_uses as 5
  // and the rate limit as null.
  auto created = ok("create_grant", R"({"grantee_address":"zorv_bob","ref_name":"oa","max_uses":5,"expires_in_hours":2})");
  std::string grant_id = created["grant_id"];
  EXPECT_TRUE(grant_id.starts_with("gr_"));
  EXPECT_EQ(created["grantee_address"], "zorv_bob");
  EXPECT_NE(created["zorvw_token"], "");

  auto mine = ok("list_grants");
  // Stops the test if the grant is missing, since the lines below index into the array.
  ASSERT_EQ(mine["created"].size(), 1u);
  EXPECT_EQ(mine["created"][0]["status"], "active");
  EXPECT_EQ(mine["created"][0]["max_uses"], 5);
  EXPECT_TRUE(mine["created"][0]["rate_limit_per_minute"].is_null());
  // A grant shows up under "created" for its owner and under "received" for the other side, so
  // Alice has received nothing.
  EXPECT_TRUE(mine["received"].empty());

  // Bob, signed in on this machine, sees the key he was given.
  use_session(bob_token, "bob");
  auto bobs = ok("list_grants");
  ASSERT_EQ(bobs["received"].size(), 1u);
  EXPECT_EQ(bobs["received"][0]["owner_address"], "zorv_alice");
  // Only the owner may revoke it.
  EXPECT_EQ(rejected("revoke_grant", "{\"grant_id\":\"" + grant_id + "\"}")["code"], "device_not_found");

  // Back to the owner. Bob's refused attempt must have left the grant in place, so her own call
  // still reports it as revoked.
  use_session(alice_token, "alice");
  EXPECT_EQ(ok("revoke_grant", "{\"grant_id\":\"" + grant_id + "\"}")["revoked"], true);
  // Revoking changes the status but keeps the entry in the owner's list.
  EXPECT_EQ(ok("list_grants")["created"][0]["status"], "revoked");

  // In each row only one thing is wrong: the receiver, the key or the lifetime. An unknown wallet
  // or key also carries the "Device not found" prefix, because that error kind is shared by the
  // commands. A lifetime of 0 hours fits the argument's number type, so it is refused with an
  // error object and not as a bad argument.
  struct Refusal {
    const char* args;
    const char* message;
  } refusals[] = {
      {R"({"grantee_address":"zorv_nobody","ref_name":"oa"})", "Device not found: No wallet has the address 'zorv_nobody'"},
      {R"({"grantee_address":"zorv_bob","ref_name":"missing"})", "Device not found: No ref named 'missing'"},
      {R"({"grantee_address":"zorv_bob","ref_name":"oa","expires_in_hours":0})", "A grant must last at least an hour"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(rejected("create_grant", r.args)["message"], r.message);
  }
}

}  // namespace
}  // namespace zorv
