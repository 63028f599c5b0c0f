/*
 * Drives the worker client over real HTTP against a fake service inside the test program, and
 * checks what it sends, how it reads answers and how it fails. A typical test queues a canned
 * answer for a path, calls the client with an Environment that holds the keychain, config folder
 * and URL variable, and compares the value or ZorvCommandError that comes back, often along with
 * the service's request log. The service must be listening before its URL goes into the
 * environment, and an authenticated call needs a stored session first. Changes to the environment
 * between calls take effect at the next call.
 */
#include "worker_client/worker_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>

#include "fake_service/fake_service.h"
#include "support/call.h"
#include "worker_client/memory_keychain.h"

namespace zorv {

// GoogleTest finds this through the argument's namespace, so it has to stand in zorv itself,
// outside the unnamed namespace. Without it a failed comparison of errors would print raw bytes.
void PrintTo(const ZorvCommandError& e, std::ostream* os) { *os << e.code() << ": " << e.message(); }

namespace {

using fake::Canned;
using fake::FakeService;
namespace wc = worker_client;

// Tests give this path its answers through service.fail, so the client is tried without depending
// on how a real route behaves.
constexpr const char* kProbe = "/_wallet/probe";

// A record with a range-checked integer, to see decoding refuse misfits.
struct Counted {
  std::string name;
  std::uint64_t count = 0;
  // Reads both fields first and asks for an error once at the end. The returned text becomes the
  // part after "Parse error: " in the message that decode_as gives.
  static std::expected<Counted, std::string> from_json(const json::Json& j) {
    Counted c;
    json::FieldReader r(j);
    r.required("name", c.name).required("count", c.count);
    if (r.error()) return std::unexpected(*r.error());
    return c;
  }
};

// Each test gets a running service, a logged-in account and an environment of its own, all of
// which it may alter freely.
class WorkerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order counts: url() is only useful once the service listens, and the session text needs
    // the token that create_user returns.
    service.start();
    token = service.create_user("alice", std::string(64, 'a'));
    keychain->set_session(R"({"api_token":")" + token + R"(","user_id":"u"})");
    // The environment and the fixture share one keychain object, so a later keychain->set_session
    // is seen by the client without setting env.keychain again.
    env.keychain = keychain;
    set_url(service.url());
  }

  void set_url(std::optional<std::string> url) {
    // The URL is captured by value because the lambda outlives this call. Nullopt stands for an
    // unset variable, which the client treats differently from an empty one; every other variable
    // reads as unset.
    env.getenv = [url](const char* name) -> std::optional<std::string> {
      // The name arrives as a char pointer, and comparing it with == directly would compare
      // addresses instead of text.
      if (std::string_view(name) == "ZORV_WORKER_URL") return url;
      return std::nullopt;
    };
  }

  void write_session_file(const std::string& bytes) {
    std::filesystem::create_directories(*env.config_dir);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the client reads them. An existing file is replaced.
    std::ofstream(*env.config_dir / "session.json", std::ios::binary) << bytes;
  }

  // Answers the next GET of the probe path with `answer`.
  wc::Answer get_answered(Canned answer) {
    // A count of one keeps an answer from spilling over into the next case of a table.
    service.fail("GET", kProbe, std::move(answer), 1);
    return wc::get(env, kProbe);
  }

  FakeService service;
  testing::TempDir dir;
  // Members are initialised in the order they are declared, so `dir` has to stay above this line.
  Environment env = testing::test_environment(dir.path());
  std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
  std::string token;
};

// ---- Non-2xx answers ------------------------------------------------------

TEST_F(WorkerClientTest, ErrorAnswersMapByProblemTypeElseByStatus) {
  const std::string html = "<html><body><h1>Bad Gateway</h1></body></html>";
  // The expected kinds show the matching rules. "not_found_but_max_devices" fits two patterns and
  // becomes DeviceNotFound, so not_found is tried first; "NOT_FOUND" fits none, so case counts,
  // and its 404 does not help. A `status` of 65535 is accepted but 65536 is not: it overflows 16
  // bits, so the whole body stops being a problem document and the HTTP status decides.
  struct Case {
    int status;
    std::string body;
    ZorvCommandError expected;
  } cases[] = {
      // A problem body: the type decides by substring, in a fixed order.
      {404, R"({"type":"https://zorv.dev/problems/device_not_found","detail":"dev_1"})", {ErrorKind::DeviceNotFound, "dev_1"}},
      {404, R"({"type":"zorv://errors/ref_not_found","detail":"no ref x"})", {ErrorKind::DeviceNotFound, "no ref x"}},
      {409, R"({"type":"max_devices_reached","detail":"3 of 3"})", {ErrorKind::MaxDevicesReached, "3 of 3"}},
      {403, R"({"type":"tier_not_allowed","detail":"pro only"})", {ErrorKind::TierNotAllowed, "pro only"}},
      {409, R"({"type":"push_token_conflict","detail":"taken"})", {ErrorKind::PushTokenConflict, "taken"}},
      {400, R"({"type":"device_routing_disabled","detail":"ignored"})", {ErrorKind::DeviceRoutingDisabled}},
      {401, R"({"type":"unauthorized","detail":"bad key"})", ZorvCommandError::unknown("Authentication failed: bad key")},
      {401, R"({"type":"https://zorv.dev/problems/invalid_api_token","detail":"expired"})",
       ZorvCommandError::unknown("Authentication failed: expired")},
      {409, R"({"type":"not_found_but_max_devices","detail":"d"})", {ErrorKind::DeviceNotFound, "d"}},
      {404, R"({"type":"NOT_FOUND","detail":"d"})", ZorvCommandError::unknown("d")},
      {409, R"({"type":"username_taken","title":"Conflict","status":409,"detail":"Username taken"})",
       ZorvCommandError::unknown("Username taken")},
      // Without detail the whole body is the message; the status plays no part.
      {500, R"({"title":"Oops"})", ZorvCommandError::unknown(R"({"title":"Oops"})")},
      {404, R"({"type":null,"title":null,"status":null,"detail":null})",
       ZorvCommandError::unknown(R"({"type":null,"title":null,"status":null,"detail":null})")},
      {401, R"({"detail":"plain"})", ZorvCommandError::unknown("plain")},
      {500, " \n{\"detail\":\"spaced\"}\n ", ZorvCommandError::unknown("spaced")},
      {500, R"({"detail":"x","extra":[1,{"a":"b"}],"status":65535})", ZorvCommandError::unknown("x")},
      // Not a problem body: a member of the wrong type, twice, or trailing text.
      {500, R"({"status":"500","detail":"x"})", ZorvCommandError::unknown(R"(API error 500: {"status":"500","detail":"x"})")},
      {404, R"({"status":65536,"detail":"x"})", {ErrorKind::DeviceNotFound, R"({"status":65536,"detail":"x"})"}},
      {404, R"({"status":-1,"detail":"x"})", {ErrorKind::DeviceNotFound, R"({"status":-1,"detail":"x"})"}},
      {404, R"({"status":404.0,"detail":"x"})", {ErrorKind::DeviceNotFound, R"({"status":404.0,"detail":"x"})"}},
      {403, R"({"type":7,"detail":"x"})", {ErrorKind::TierNotAllowed, R"({"type":7,"detail":"x"})"}},
      {403, R"({"detail":"a","detail":"b"})", {ErrorKind::TierNotAllowed, R"({"detail":"a","detail":"b"})"}},
      {500, R"({"detail":"x"} trailing)", ZorvCommandError::unknown(R"(API error 500: {"detail":"x"} trailing)")},
      {500, R"("just text")", ZorvCommandError::unknown(R"(API error 500: "just text")")},
      {500, "[]", ZorvCommandError::unknown("API error 500: []")},
      // Bare statuses.
      {401, "", ZorvCommandError::unknown("Authentication failed. Try: zorv cloud enable")},
      {403, "Forbidden for you", {ErrorKind::TierNotAllowed, "Forbidden for you"}},
      {404, "", {ErrorKind::DeviceNotFound, ""}},
      {409, "", ZorvCommandError::unknown("API error 409: ")},
      {429, "slow down", ZorvCommandError::unknown("Rate limited. Try again shortly.")},
      {503, html, ZorvCommandError::unknown("Service temporarily unavailable.")},
      {500, html, ZorvCommandError::unknown("API error 500: " + html)},
      {502, "{", ZorvCommandError::unknown("API error 502: {")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto answer = get_answered(Canned{c.status, c.body, "application/problem+json"});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.expected);
    // The same answer is mapped a second time without the network, so the transport can be ruled
    // out when only one of the two checks fails.
    EXPECT_EQ(wc::map_api_error(static_cast<std::uint16_t>(c.status), c.body), c.expected);
  }
}

TEST_F(WorkerClientTest, ErrorBodyThatIsNotUtf8ArrivesAsValidText) {
  // The byte 0xFF can never occur in UTF-8. It is replaced by U+FFFD, the three bytes EF BF BD, so
  // the message can later be written as JSON.
  auto answer = get_answered(Canned{500, "bad \xff byte", "text/plain"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "API error 500: bad \xEF\xBF\xBD byte");
}

// ---- 2xx answers ----------------------------------------------------------

TEST_F(WorkerClientTest, SuccessBodyIsParsedWithSortedKeys) {
  auto answer = get_answered(Canned{200, R"({"b":1,"a":{"d":[true,null],"c":"x"}})"});
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  // Sorting applies at each level: "a" moves before "b", and inside it "c" before "d".
  EXPECT_EQ(json::dump(answer->value), R"({"a":{"c":"x","d":[true,null]},"b":1})");
}

TEST_F(WorkerClientTest, AFreeAnswerKeepsTheLastValueOfARepeatedKeyWhileARecordRefusesIt) {
  // Both levels repeat a key: `a` ends as 3 and the inner `k` as 2.
  std::expected<json::Json, ZorvCommandError> free = get_answered(Canned{200, R"({"a":1,"o":{"k":1,"k":2},"a":3})"});
  ASSERT_TRUE(free.has_value()) << free.error().message();
  EXPECT_EQ(json::dump(*free), R"({"a":3,"o":{"k":2}})");

  auto record = wc::decode_as<Counted>(get_answered(Canned{200, R"({"name":"n","count":1,"count":2})"}));
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().message(), "Parse error: duplicate field `count`");
  // Only fields the record knows are checked for repeats; `x` is unknown, so its second value is
  // passed over.
  EXPECT_TRUE(wc::decode_as<Counted>(get_answered(Canned{200, R"({"name":"n","count":1,"x":1,"x":2})"})));
}

TEST_F(WorkerClientTest, DeeplyNestedAnswersAreRefusedNotFollowed) {
  std::string deep;
  // Builds {"c":{"c": ... 0 ... }} with 40000 levels. A parser that called itself for each level
  // could run out of stack, so depth has to be checked while parsing and not afterwards.
  for (int i = 0; i < 40000; ++i) deep += R"({"c":)";
  deep += "0" + std::string(40000, '}');
  auto answer = get_answered(Canned{200, R"({"status":"ok","components":)" + deep + "}"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "Parse error: nested deeper than 256 levels");
}

TEST_F(WorkerClientTest, AnAnswerBeyondTheSizeLimitIsAClearError) {
  for (int status : {200, 500}) {
    SCOPED_TRACE(status);
    // The two quotes push the body to two bytes over the limit. The text is valid JSON, so size is
    // the sole ground for refusing it.
    std::string body = "\"" + std::string(wc::kMaxAnswerBytes, 'x') + "\"";
    auto answer = get_answered(Canned{status, body});
    ASSERT_FALSE(answer.has_value());
    // The message is the same for 200 and 500: an oversized answer is given up before its status
    // is interpreted.
    EXPECT_EQ(answer.error().message(), "Network error: the answer is larger than 16 MiB");
  }
  // With its quotes this body is exactly kMaxAnswerBytes long, so the limit itself is still
  // allowed.
  std::string just_fits = "\"" + std::string(wc::kMaxAnswerBytes - 2, 'x') + "\"";
  EXPECT_TRUE(get_answered(Canned{200, just_fits}).has_value());
}

TEST_F(WorkerClientTest, AHugeErrorBodyIsCutInTheMessage) {
  // Ten MiB stays under the limit for answers, so the page arrives whole and it is the message
  // that has to be shortened.
  std::string page = "<html>" + std::string(10 * 1024 * 1024, 'x') + "</html>";
  auto answer = get_answered(Canned{500, page, "text/html"});
  ASSERT_FALSE(answer.has_value());
  std::string message = answer.error().message();
  EXPECT_LT(message.size(), 5000u);
  EXPECT_TRUE(message.starts_with("API error 500: <html>xxx")) << message.substr(0, 40);
  // The size given is that of the whole page, not of the part that was kept.
  EXPECT_TRUE(message.ends_with("… (cut: " + std::to_string(page.size()) + " bytes in all)")) << message.substr(4000);

  // A long detail is cut too, and never inside a UTF-8 sequence.
  std::string detail = std::string(wc::kMaxErrorDetailBytes - 1, 'x') + "ééé" + std::string(2000, 'y');
  auto problem = wc::map_api_error(409, json::dump(json::Json{{"detail", detail}}));
  EXPECT_EQ(problem.message(), std::string(wc::kMaxErrorDetailBytes - 1, 'x') + "… (cut: " +
                                   std::to_string(detail.size()) + " bytes in all)");
}

TEST_F(WorkerClientTest, SuccessBodyThatCannotBeDecodedIsAParseError) {
  // An empty 200 and a 204 are treated alike: success still requires a JSON value. The last row
  // holds a byte that is not UTF-8; in a success body that is refused, while an error body has it
  // replaced.
  struct Case {
    int status;
    std::string body;
    std::string mentions;
  } cases[] = {
      {200, "", "end of input"},
      {204, "", "end of input"},
      {200, "not json", "parse error"},
      {200, R"({"a":1} {})", "parse error"},
      {201, "{\"a\":\"\xff\"}", "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto answer = get_answered(Canned{c.status, c.body});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind(), ErrorKind::Unknown);
    EXPECT_TRUE(answer.error().message().starts_with("Parse error: ")) << answer.error().message();
    EXPECT_NE(answer.error().message().find(c.mentions), std::string::npos) << answer.error().message();
  }
}

TEST_F(WorkerClientTest, RecordDecodingRefusesWrongTypesAndIntegersOutOfRange) {
  // 18446744073709551615 is 2^64 - 1, the largest value the field can hold; one more must be
  // refused, not wrapped to 0. 1e2 equals 100 but is written as a floating-point number, so it
  // does not count as an integer. An unknown member does no harm.
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"name":"n","count":18446744073709551615,"extra":1})", true},
      {R"({"name":"n","count":18446744073709551616})", false},
      {R"({"name":"n","count":-1})", false},
      {R"({"name":"n","count":1.5})", false},
      {R"({"name":"n","count":1e2})", false},
      {R"({"name":"n","count":"1"})", false},
      {R"({"name":"n"})", false},
      {R"([{"name":"n","count":1}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto record = wc::decode_as<Counted>(get_answered(Canned{200, c.body}));
    EXPECT_EQ(record.has_value(), c.ok);
    if (!record) {
      EXPECT_TRUE(record.error().message().starts_with("Parse error: ")) << record.error().message();
    }
  }
}

TEST_F(WorkerClientTest, ParseErrorsQuoteNoPartOfTheAnswer) {
  // The text breaks off inside the token, where a parser's usual message would quote what it read
  // last. Such messages can reach a log or the screen, so the token must not be in them.
  auto answer = get_answered(Canned{200, R"({"api_token":"zorv_tok_secret)"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message().find("secret"), std::string::npos) << answer.error().message();
}

// ---- What goes on the wire ------------------------------------------------

TEST_F(WorkerClientTest, AuthenticatedRequestsCarryTheTokenAndTheBodyInItsOrder) {
  // OrderedJson keeps members in the order they were added. The keys are deliberately not
  // alphabetical, so a body that passed through the sorting Json type would show up as alpha, mid,
  // zeta.
  json::OrderedJson body = json::OrderedJson::object();
  body["zeta"] = 1;
  body["alpha"] = "é";
  body["mid"] = json::OrderedJson::array({1, "two"});
  // The two GET rows check that the query goes out untouched: %20 is neither decoded nor encoded
  // again, and a lone "?" at the end is kept.
  struct Case {
    const char* method;
    std::function<wc::Answer()> send;
    std::string target;
    std::string body;
  } cases[] = {
      {"GET", [&] { return wc::get(env, "/_wallet/refs?ref_name=a%20b&x="); }, "/_wallet/refs?ref_name=a%20b&x=", ""},
      {"GET", [&] { return wc::get(env, "/_wallet/grants?"); }, "/_wallet/grants?", ""},
      {"POST", [&] { return wc::post(env, kProbe, body); }, kProbe, R"({"zeta":1,"alpha":"é","mid":[1,"two"]})"},
      {"PATCH", [&] { return wc::patch(env, kProbe, body); }, kProbe, R"({"zeta":1,"alpha":"é","mid":[1,"two"]})"},
      {"POST", [&] { return wc::post(env, kProbe, json::OrderedJson::object()); }, kProbe, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // Canned answers are looked up by path alone. Without a "?" find gives npos, and substr then
    // returns the whole target.
    std::string path = c.target.substr(0, c.target.find('?'));
    service.fail(c.method, path, Canned{200, "{}"}, 1);
    // Emptying the log before each send is what makes the count of exactly one below meaningful.
    service.clear_requests();
    ASSERT_TRUE(c.send().has_value());
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.header("X-ZoRV-Token"), token);
    // The header lookup returns a single value, so a token sent twice would go unnoticed without
    // this count.
    EXPECT_EQ(r.headers.count("X-ZoRV-Token"), 1u);
    EXPECT_EQ(r.body, c.body);
    // A content type goes with a body, even with the two bytes "{}"; a GET has neither.
    if (c.body.empty()) EXPECT_FALSE(r.header("Content-Type"));
    else EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.header("Authorization"));
  }
}

TEST_F(WorkerClientTest, PublicRequestsNeedNoSessionAndSendNoToken) {
  // With no keychain and no session file, a token lookup would fail, so success shows that the
  // public calls never need one.
  env.keychain.reset();
  service.fail("GET", kProbe, Canned{200, R"({"status":"ok"})"}, 1);
  service.fail("POST", kProbe, Canned{200, R"({"ok":true})"}, 1);
  json::OrderedJson body = {{"username", "bob"}, {"password_hash", "ab"}};
  ASSERT_TRUE(wc::get_public(env, kProbe).has_value());
  ASSERT_TRUE(wc::post_public(env, kProbe, body).has_value());
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_FALSE(r.header("X-ZoRV-Token")) << r.method;
  EXPECT_EQ(requests[1].body, R"({"username":"bob","password_hash":"ab"})");
}

TEST_F(WorkerClientTest, RedirectsAreNotFollowed) {
  FakeService moved;
  // The route is added before start(), so it is in place by the time the server takes requests.
  moved.server().Get("/_wallet/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/_wallet/elsewhere");
  });
  moved.start();
  set_url(moved.url());
  auto answer = wc::get(env, "/_wallet/moved");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message().starts_with("API error 302: ")) << answer.error().message();
  // One logged request proves the client stopped at the 302; following it would have added one for
  // /_wallet/elsewhere.
  ASSERT_EQ(moved.requests().size(), 1u);
}

// ---- The token ------------------------------------------------------------

TEST_F(WorkerClientTest, TokenComesFromTheKeychainElseTheSessionFile) {
  // The rows follow the lookup order. A keychain item that is unreadable, or has no api_token in
  // text form, is passed over in favour of the file, but an empty token is a real value and ends
  // the search. Once the file is reached, its faults are errors of their own and are not reported
  // as being logged out.
  struct Case {
    const char* name;
    std::optional<std::string> keychain_item;
    bool refusing_keychain;
    std::optional<std::string> file;
    std::expected<std::string, ZorvCommandError> expected;
  } cases[] = {
      {"keychain wins over the file", R"({"api_token":"from-keychain"})", false, R"({"api_token":"from-file"})",
       "from-keychain"},
      {"keychain without api_token", R"({"user_id":"u"})", false, R"({"api_token":"from-file"})", "from-file"},
      {"keychain api_token not text", R"({"api_token":7})", false, R"({"api_token":"from-file"})", "from-file"},
      {"keychain not JSON", "abc", false, R"({"api_token":"from-file"})", "from-file"},
      {"keychain refuses", std::nullopt, true, R"({"api_token":"from-file","x":1})", "from-file"},
      {"empty token is a token", R"({"api_token":""})", false, std::nullopt, ""},
      {"nothing stored", std::nullopt, false, std::nullopt,
       std::unexpected(ZorvCommandError::unknown("Not logged in. Please login or register first."))},
      {"file not JSON", std::nullopt, false, "{", std::unexpected(ZorvCommandError::unknown(""))},
      {"file without api_token", std::nullopt, false, R"({"token":"t"})",
       std::unexpected(ZorvCommandError::unknown("Session file missing api_token. Please login again."))},
      {"file api_token null", std::nullopt, false, R"({"api_token":null})",
       std::unexpected(ZorvCommandError::unknown("Session file missing api_token. Please login again."))},
      {"file holds an array", std::nullopt, false, "[]",
       std::unexpected(ZorvCommandError::unknown("Session file missing api_token. Please login again."))},
      {"file not UTF-8", std::nullopt, false, "{\"api_token\":\"\xff\"}",
       std::unexpected(ZorvCommandError::io_error("stream did not contain valid UTF-8"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto memory = std::make_shared<testing::MemoryKeychain>();
    if (c.keychain_item) memory->set_session(*c.keychain_item);
    // Both branches are converted to the base pointer because the conditional operator needs one
    // common type.
    env.keychain = c.refusing_keychain ? std::shared_ptr<Keychain>(std::make_shared<testing::RefusingKeychain>())
                                       : std::shared_ptr<Keychain>(memory);
    // Takes away the file of the row before, which would otherwise answer for rows that expect
    // none.
    std::filesystem::remove_all(*env.config_dir);
    if (c.file) write_session_file(*c.file);
    auto got = wc::get_api_token(env);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? *got : got.error().message());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    } else if (c.expected.error().detail().empty()) {
      // An expected error with empty text marks the row whose message ends in the parser's own
      // words, so only its fixed beginning is compared.
      EXPECT_TRUE(got.error().message().starts_with("Corrupted session file: ")) << got.error().message();
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

TEST_F(WorkerClientTest, SessionFileProblemsAreReportedWithoutItsContent) {
  env.keychain.reset();
  write_session_file(R"({"api_token":"zorv_tok_secret)");
  auto got = wc::get_api_token(env);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("Corrupted session file: "));
  // The file breaks off inside the token, so this checks that the parser's message quotes none of
  // it.
  EXPECT_EQ(got.error().message().find("secret"), std::string::npos) << got.error().message();

  std::filesystem::remove(*env.config_dir / "session.json");
  // A folder in place of the file exists but cannot be read as one. That must give an I/O error,
  // whereas a missing file means not being logged in.
  std::filesystem::create_directory(*env.config_dir / "session.json");
  got = wc::get_api_token(env);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), ErrorKind::IoError);

  env.config_dir.reset();
  EXPECT_EQ(wc::get_api_token(env).error(), ZorvCommandError::unknown("Cannot determine config directory."));
}

TEST_F(WorkerClientTest, WithoutATokenNothingIsSent) {
  // No session file was written either, so there is no token to be had from any source.
  env.keychain.reset();
  auto answer = wc::post(env, kProbe, json::OrderedJson::object());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), ZorvCommandError::unknown("Not logged in. Please login or register first."));
  // The lookup fails before a connection is made; the call does not fall back to sending the
  // request without a token.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(WorkerClientTest, EmptyTokenIsSentAsAnEmptyHeader) {
  // An empty api_token counts as being logged in, so the call goes ahead instead of ending with
  // "Not logged in".
  keychain->set_session(R"({"api_token":""})");
  service.fail("GET", kProbe, Canned{200, "{}"}, 1);
  ASSERT_TRUE(wc::get(env, kProbe).has_value());
  // The server drops empty header values, so only the absence of any other
  // value can be seen here.
  auto r = service.last_request();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("X-ZoRV-Token").value_or(""), "");
}

TEST_F(WorkerClientTest, TokenWithAControlCharacterIsNeverSent) {
  // A line break in a header value would end the header and start a new one, here X-Evil. The
  // fourth value needs its length given, 6 + 1 + 4 = 11, since a plain C string would stop at the
  // zero byte.
  const std::string tampered[] = {
      "sekrit\r\nX-Evil: 1", "sekrit\nX-Evil: 1", "sekrit\r", std::string("sekrit\0evil", 11),
      "sekrit\tx",           "sekrit\x7f",        "\x1b[31msekrit",
  };
  for (const auto& t : tampered) {
    SCOPED_TRACE(json::dump(json::Json(t)));
    // Written through json::dump, the control characters become escapes, so the session is valid
    // JSON and the token reaches the client unchanged.
    keychain->set_session(json::dump(json::Json{{"api_token", t}}));
    auto answer = wc::get(env, kProbe);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().message().starts_with("Network error: ")) << answer.error().message();
    EXPECT_EQ(answer.error().message().find("sekrit"), std::string::npos);
  }
  // Checked after the loop, so it covers all the tokens: a request sent for any of them would
  // still be in the log.
  EXPECT_TRUE(service.requests().empty());
}

// ---- The base URL ---------------------------------------------------------

TEST_F(WorkerClientTest, BaseUrlIsTheVariableAsItStandsElseTheBuiltIn) {
  env.builtin_base_url = "https://built.in";
  set_url(std::nullopt);
  EXPECT_EQ(wc::worker_base_url(env), "https://built.in");
  // A value that is not valid UTF-8 counts as unset, so the built-in URL is used.
  set_url(std::string("http://x/\xff"));
  EXPECT_EQ(wc::worker_base_url(env), "https://built.in");
  set_url(std::string(" http://127.0.0.1:1/ "));
  // Spaces and the final slash stay: the value is not tidied in any way here.
  EXPECT_EQ(wc::worker_base_url(env), " http://127.0.0.1:1/ ");
  set_url(std::string(""));
  // An empty variable is still a set one and does not fall back to the built-in URL; using it
  // fails later as an invalid service URL.
  EXPECT_EQ(wc::worker_base_url(env), "");
}

TEST_F(WorkerClientTest, BuiltInBaseUrlIsUsedWhenTheVariableIsUnset) {
  // The built-in URL is pointed at the running service, so only the fallback can make this request
  // succeed.
  env.builtin_base_url = service.url();
  set_url(std::nullopt);
  service.fail("GET", kProbe, Canned{200, "{}"}, 1);
  EXPECT_TRUE(wc::get(env, kProbe).has_value());
}

TEST_F(WorkerClientTest, TrailingSlashGivesTwoSlashesBeforeThePath) {
  set_url(service.url() + "/");
  // Base URL and path are simply joined, "…/" + "/_wallet/refs", so the canned answer must be set
  // for the path with two slashes.
  service.fail("GET", "//_wallet/refs", Canned{200, "[]"}, 1);
  ASSERT_TRUE(wc::get(env, "/_wallet/refs").has_value());
  EXPECT_EQ(service.last_request()->target, "//_wallet/refs");
}

TEST_F(WorkerClientTest, UnusableOrInsecureBaseUrlsFailAsNetworkErrors) {
  const std::string port = std::to_string(service.port());
  struct Case {
    std::string url;
    std::string mentions;
  } cases[] = {
      {"", "invalid service URL"},
      {"127.0.0.1:" + port, "invalid service URL"},
      {"http://example.com", "loopback"},
      {"http://10.0.0.1:" + port, "loopback"},
      {"http://127.0.0.1.example.com", "loopback"},
      {"http://localhost.example.com", "loopback"},
      {"ftp://127.0.0.1:" + port, "scheme"},
      {"file:///etc/passwd", "scheme"},
      {"http://[::1]:1", "onnect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    set_url(c.url);
    // The public call leaves the token out of it, so the URL alone can cause the failure.
    auto answer = wc::get_public(env, kProbe);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().message().starts_with("Network error: ")) << answer.error().message();
    EXPECT_NE(answer.error().message().find(c.mentions), std::string::npos) << answer.error().message();
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(WorkerClientTest, LoopbackNamesMayUsePlainHttp) {
  const std::string port = std::to_string(service.port());
  for (const std::string& url : {"http://localhost:" + port, "http://LOCALHOST:" + port, "http://127.0.0.1:" + port,
                                "http://127.1:" + port}) {
    SCOPED_TRACE(url);
    set_url(url);
    service.fail("GET", kProbe, Canned{200, "{}"}, 1);
    auto answer = wc::get_public(env, kProbe);
    EXPECT_TRUE(answer.has_value()) << answer.error().message();
  }
}

// ---- No answer ------------------------------------------------------------

TEST_F(WorkerClientTest, AnswerSlowerThanTheLimitIsANetworkError) {
  env.request_timeout = std::chrono::milliseconds(300);
  Canned slow{200, "{}"};
  slow.delay = std::chrono::milliseconds(700);
  auto started = std::chrono::steady_clock::now();
  auto answer = get_answered(slow);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message().starts_with("Network error: ")) << answer.error().message();
  EXPECT_NE(answer.error().message().find("timed out"), std::string::npos) << answer.error().message();
  // The answer is held back for 700 ms. Returning within 650 shows the client gave up at its own
  // 300 ms limit and did not wait for the answer first.
  EXPECT_LT(waited, std::chrono::milliseconds(650));
}

TEST_F(WorkerClientTest, AnswerJustInsideTheLimitArrives) {
  env.request_timeout = std::chrono::milliseconds(1500);
  Canned slow{200, R"({"ok":true})"};
  // The delay is well below the 1500 ms limit, so a slow machine does not turn this into a
  // timeout.
  slow.delay = std::chrono::milliseconds(300);
  EXPECT_TRUE(get_answered(slow).has_value());
}

TEST_F(WorkerClientTest, RefusedConnectionIsANetworkError) {
  // The URL is taken while the service is still running; afterwards nothing listens on that port
  // and the connection is refused.
  std::string url = service.url();
  service.stop();
  set_url(url);
  auto answer = wc::get(env, kProbe);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message().starts_with("Network error: ")) << answer.error().message();
}

TEST_F(WorkerClientTest, BodyCutOffAfterTheStatusCountsAsUnreadable) {
  // The text is complete JSON, so a parse error here shows that a body whose transfer broke off is
  // not used, even if all of it might have arrived.
  Canned cut{200, "{\"a\":1}"};
  cut.drop = true;
  auto answer = get_answered(cut);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message().starts_with("Parse error: ")) << answer.error().message();

  // For an error status the unreadable body counts as empty, so the result is the message for a
  // bare 401. The status had already arrived and still decides.
  cut.status = 401;
  answer = get_answered(cut);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "Authentication failed. Try: zorv cloud enable");
}

}  // namespace
}  // namespace zorv
