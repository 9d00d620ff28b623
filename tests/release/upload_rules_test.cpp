// The pure parts of both uploads: request addresses and bodies, how answers
// are read, encoding, the token's renewal and the secret scrubber.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/client.hpp"
#include "platform/quoted_text.hpp"
#include "release/asc_requests.hpp"
#include "release/asc_token.hpp"
#include "release/percent_encode.hpp"
#include "release/play_requests.hpp"
#include "release/service_account.hpp"
#include "release/test_keys.hpp"
#include "support/fake_server.hpp"

namespace kv::release {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Copies the request's byte body into a string so the tests can compare it with expected text.
std::string body_of(const http::Request& r) { return std::string(r.body.begin(), r.body.end()); }

// Only letters, digits and the four marks -._~ pass through unchanged; every other byte becomes
// '%' and two uppercase hex digits, so '%' turns into %25, a space into %20 and '+' into %2B
// rather than staying as a form plus.
TEST(PercentEncode, EveryByteOutsideTheUnreservedSet) {
    EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode("a/b?c#d&e=f%g h+i"), "a%2Fb%3Fc%23d%26e%3Df%25g%20h%2Bi");
    // The literal ends at its embedded \x00 when it becomes a string, so only two bytes reach the
    // encoder and no %00 appears.
    EXPECT_EQ(percent_encode("\xC3\xA9\x00"), "%C3%A9");
    // With the length given explicitly, the NUL byte is kept and encoded, and a high byte comes
    // out as %FF.
    EXPECT_EQ(percent_encode(std::string_view("\0\xff", 2)), "%00%FF");
}

// Each value is encoded before it goes into the path or the query, so '&', '#', '/', '?' and
// spaces in an id cannot split the address; the fixed query text with its brackets is left as
// written.
TEST(AppStoreRequests, AddressesCarryEncodedValues) {
    const std::string base = "https://asc.test";
    EXPECT_EQ(find_app_request(base, "com.a&b#c").url,
              "https://asc.test/v1/apps?filter[bundleId]=com.a%26b%23c&fields[apps]=bundleId");
    EXPECT_EQ(list_versions_request(base, "12/3").url,
              "https://asc.test/v1/apps/12%2F3/appStoreVersions?sort=-createdDate&limit=20");
    EXPECT_EQ(list_localizations_request(base, "v?1").url,
              "https://asc.test/v1/appStoreVersions/v%3F1/appStoreVersionLocalizations"
              "?fields[appStoreVersionLocalizations]=locale&limit=50");
    EXPECT_EQ(list_screenshot_sets_request(base, "l1").url,
              "https://asc.test/v1/appStoreVersionLocalizations/l1/appScreenshotSets"
              "?fields[appScreenshotSets]=screenshotDisplayType&limit=40");
    EXPECT_EQ(list_screenshots_request(base, "s 1").url,
              "https://asc.test/v1/appScreenshotSets/s%201/appScreenshots?fields[appScreenshots]=fileName&limit=50");
    EXPECT_EQ(delete_screenshot_request(base, "x").url, "https://asc.test/v1/appScreenshots/x");
    // Delete and commit share one address shape and differ only in method: commit is a PATCH of
    // the screenshot resource.
    EXPECT_EQ(delete_screenshot_request(base, "x").method, http::Method::Delete);
    EXPECT_EQ(commit_screenshot_request(base, "x").method, http::Method::Patch);
    // The name change goes to the localization's own resource with the id encoded; the name itself
    // travels in the body.
    EXPECT_EQ(set_name_request(base, "l#", "n").url, "https://asc.test/v1/appStoreVersionLocalizations/l%23");
}

// A segment of dots alone would be dropped by the client's dot-segment removal,
// taking the request to another resource; on the wire it stays one segment.
TEST(PercentEncode, DotSegmentsStayOneSegmentOnTheWire) {
    // Only a segment that is exactly one or two dots is encoded; three dots, or dots inside a
    // name, have no special meaning in a path and stay as they are.
    EXPECT_EQ(percent_encode(".."), "%2E%2E");
    EXPECT_EQ(percent_encode("."), "%2E");
    EXPECT_EQ(percent_encode("..."), "...");
    EXPECT_EQ(percent_encode("a..b"), "a..b");
    // The fake server records what actually arrives, so the encoded dots are checked after the
    // client has processed the address.
    testing::FakeServer server;
    // A braced list deduces to std::initializer_list, so the loop sends both requests in order;
    // the Play request puts dot-only ids in the package, edit and language positions.
    const auto sent = {list_versions_request(server.base_url(), ".."),
                       delete_listing_images_request(server.base_url(), "t", "..", ".", "..", "PHONE_SCREENSHOTS")};
    for (const auto& request : sent) EXPECT_TRUE(http::send(request)) << request.url;
    const auto received = server.requests();
    // A count of two shows that neither request was lost or folded into another path.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].path, "/v1/apps/%2E%2E/appStoreVersions");
    EXPECT_EQ(received[1].path, "/androidpublisher/v3/applications/%2E%2E/edits/%2E/listings/%2E%2E/PHONE_SCREENSHOTS");
}

// The expected texts are compact, with keys in alphabetical order at every level, as
// nlohmann::json dumps objects; non-ASCII bytes stay as they are and only the quotes are escaped.
TEST(AppStoreRequests, BodiesAreCompactWithSortedKeys) {
    EXPECT_EQ(
        create_version_body("123", "1.0"),
        R"({"data":{"attributes":{"platform":"IOS","versionString":"1.0"},"relationships":{"app":{"data":{"id":"123","type":"apps"}}},"type":"appStoreVersions"}})");
    EXPECT_EQ(set_name_body("L1", "Ünïcode \"App\""),
              R"({"data":{"attributes":{"name":"Ünïcode \"App\""},"id":"L1","type":"appStoreVersionLocalizations"}})");
    EXPECT_EQ(
        create_screenshot_set_body("L1", "APP_IPHONE_69"),
        R"({"data":{"attributes":{"screenshotDisplayType":"APP_IPHONE_69"},"relationships":{"appStoreVersionLocalization":{"data":{"id":"L1","type":"appStoreVersionLocalizations"}}},"type":"appScreenshotSets"}})");
    EXPECT_EQ(
        reserve_screenshot_body("S1", "a.png", 1234),
        R"({"data":{"attributes":{"fileName":"a.png","fileSize":1234},"relationships":{"appScreenshotSet":{"data":{"id":"S1","type":"appScreenshotSets"}}},"type":"appScreenshots"}})");
    EXPECT_EQ(commit_screenshot_body("X"),
              R"({"data":{"attributes":{"uploaded":true},"id":"X","type":"appScreenshots"}})");
    // This request carries exactly one header, the JSON content type, and nothing else.
    const auto r = reserve_screenshot_request("https://b", "S1", "a.png", 1);
    EXPECT_THAT(r.headers, ElementsAre(http::Header{"Content-Type", "application/json"}));
}

// editable_version_id picks from data: an editable state wins over an entry listed before it (case
// one), and when none is editable the first entry is returned (case two). An entry whose id is a
// number is passed over, even when it is the only one. Data that is not an array, an error answer
// and a bare top-level array all give no id.
TEST(AppStoreAnswers, EditableVersionRule) {
    struct Case {
        std::string body;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {R"({"data":[{"id":"a","attributes":{"appStoreState":"READY_FOR_SALE"}},
                     {"id":"b","attributes":{"appStoreState":"PREPARE_FOR_SUBMISSION"}}]})",
         "b"},
        {R"({"data":[{"id":"a","attributes":{"appStoreState":"READY_FOR_SALE"}},
                     {"id":"b","attributes":{"appStoreState":"REPLACED_WITH_NEW_VERSION"}}]})",
         "a"},
        {R"({"data":[{"id":7,"attributes":{"appStoreState":"IN_REVIEW"}},
                     {"id":"c","attributes":{"appStoreState":"READY_FOR_REVIEW"}}]})",
         "c"},
        {R"({"data":[{"id":7,"attributes":{"appStoreState":"READY_FOR_SALE"}}]})", std::nullopt},
        {R"({"data":[{"id":"a","attributes":{"appStoreState":"prepare_for_submission"}}]})", "a"},
        {R"({"data":[]})", std::nullopt},
        {R"({"data":{}})", std::nullopt},
        {R"({"errors":[{"code":"NOT_AUTHORIZED"}]})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(editable_version_id(json::parse(c.body)), c.id) << c.body;
}

TEST(AppStoreAnswers, ListsAndIds) {
    EXPECT_EQ(first_app_id(json::parse(R"({"data":[{"id":"1"},{"id":"2"}]})")), "1");
    // Only the first entry is read: a numeric id there gives nothing, even though the second entry
    // has a string id.
    EXPECT_EQ(first_app_id(json::parse(R"({"data":[{"id":1},{"id":"2"}]})")), std::nullopt);
    EXPECT_EQ(data_id(json::parse(R"({"data":{"id":"v"}})")), "v");
    // data must be an object; a one-element array is not unwrapped.
    EXPECT_EQ(data_id(json::parse(R"({"data":[{"id":"v"}]})")), std::nullopt);
    // Codes come from an array of objects; entries with a non-string or missing code are skipped,
    // and an object in place of the array gives an empty list.
    EXPECT_THAT(collect_error_codes(json::parse(R"([{"code":"A"},{"code":5},{},{"code":"B"}])")),
                ElementsAre("A", "B"));
    EXPECT_THAT(collect_error_codes(json::parse(R"({"code":"A"})")), IsEmpty());
    // One matching code anywhere in the list is enough; the match is case-sensitive, since a
    // lowercase "duplicate" does not count.
    EXPECT_TRUE(asks_for_second_lookup({"X", "ENTITY_ERROR.ATTRIBUTE.INVALID.DUPLICATE"}));
    EXPECT_TRUE(asks_for_second_lookup({"PARAMETER_ERROR.INVALID"}));
    EXPECT_FALSE(asks_for_second_lookup({"duplicate", "STATE_ERROR"}));
    // Locales map to ids, and a later entry for the same locale replaces an earlier one (en-US
    // ends as 4, not 1); an entry with a numeric id or without attributes is dropped.
    EXPECT_EQ(localization_ids_from(json::parse(R"({"data":[{"id":"1","attributes":{"locale":"en-US"}},
        {"id":"2","attributes":{"locale":"de-DE"}},{"id":3,"attributes":{"locale":"fr-FR"}},
        {"id":"4","attributes":{"locale":"en-US"}},{"id":"5"}]})")),
              (LocalizationIds{{"de-DE", "2"}, {"en-US", "4"}}));
    // The first set with a string id and the exact display type is taken; the numeric-id set
    // before it is skipped, and a lowercase type does not match.
    EXPECT_EQ(screenshot_set_id_for(json::parse(R"({"data":[{"id":1,"attributes":{"screenshotDisplayType":"T"}},
        {"id":"s2","attributes":{"screenshotDisplayType":"T"}}]})"),
                                    "T"),
              "s2");
    EXPECT_EQ(
        screenshot_set_id_for(json::parse(R"({"data":[{"id":"s","attributes":{"screenshotDisplayType":"t"}}]})"), "T"),
        std::nullopt);
    // A null id is left out rather than turned into an empty string.
    EXPECT_THAT(listed_ids(json::parse(R"({"data":[{"id":"a"},{"id":null},{"id":"b"}]})")), ElementsAre("a", "b"));
}

// read_upload_operation checks that offset plus length stays within the file size without
// wrapping: an offset of 2^64-1 plus length 2 would wrap to 1 in unsigned arithmetic, yet it is
// still rejected.
TEST(AppStoreAnswers, UploadOperationRule) {
    struct Case {
        std::string operation;
        std::uint64_t size;
        std::string expected;  // "offset/length" or the error
    };
    // A missing offset counts as 0 and a missing length as the whole file, so offset 4 with no
    // length asks for bytes 4 to 14 of a 10-byte file and fails. A negative or fractional offset
    // reads as 0. A length given as a string reads as missing, so 3 plus 10 runs past the file,
    // and the message reports the 10 actually used. A missing or non-string url is a separate
    // error.
    const std::vector<Case> cases = {
        {R"({"url":"https://u","offset":0,"length":10})", 10, "0/10"},
        {R"({"url":"https://u"})", 10, "0/10"},
        {R"({"url":"https://u","offset":4})", 10, "Chunk out of range: offset=4 length=10 file_size=10"},
        {R"({"url":"https://u","offset":-3,"length":2})", 10, "0/2"},
        {R"({"url":"https://u","offset":2.5,"length":2})", 10, "0/2"},
        {R"({"url":"https://u","offset":5,"length":6})", 10, "Chunk out of range: offset=5 length=6 file_size=10"},
        {R"({"url":"https://u","offset":18446744073709551615,"length":2})", 10,
         "Chunk out of range: offset=18446744073709551615 length=2 file_size=10"},
        {R"({"url":"https://u","offset":3,"length":"7"})", 10, "Chunk out of range: offset=3 length=10 file_size=10"},
        {R"({"offset":0,"length":1})", 10, "Upload operation missing url"},
        {R"({"url":5})", 10, "Upload operation missing url"},
    };
    for (const auto& c : cases) {
        auto op = read_upload_operation(json::parse(c.operation), c.size);
        const std::string got = op ? std::to_string(op->offset) + "/" + std::to_string(op->length) : op.error();
        EXPECT_EQ(got, c.expected) << c.operation;
    }
    // A header entry needs both a name and a value; the entry without a value and the bare number
    // are dropped, and the others keep their order and case.
    auto op = read_upload_operation(json::parse(R"({"url":"https://u","method":"POST","requestHeaders":[
        {"name":"Content-Type","value":"image/png"},{"name":"X"},{"name":"x-amz","value":"1"},7]})"),
                                    5);
    ASSERT_TRUE(op);
    EXPECT_THAT(op->headers, ElementsAre(http::Header{"Content-Type", "image/png"}, http::Header{"x-amz", "1"}));
    // The part request is a PUT carrying the operation's headers unchanged, whatever method the
    // operation names.
    const auto put = upload_part_request(*op, http::Bytes{1, 2});
    EXPECT_EQ(put.method, http::Method::Put) << "the operation's method is not read";
    EXPECT_EQ(put.headers, op->headers);
}

// Play requests send the bearer token before the content type, and package, edit and language ids
// are encoded the same way as the App Store ones.
TEST(PlayRequests, AddressesAndHeaders) {
    const auto create = create_edit_request("https://api", "tok", "com.a/b");
    EXPECT_EQ(create.url, "https://api/androidpublisher/v3/applications/com.a%2Fb/edits");
    // Creating an edit sends an empty JSON object as its body.
    EXPECT_EQ(body_of(create), "{}");
    EXPECT_THAT(create.headers, ElementsAre(http::Header{"Authorization", "Bearer tok"},
                                            http::Header{"Content-Type", "application/json"}));
    EXPECT_EQ(delete_listing_images_request("https://api", "t", "p", "e/1", "en US", "PHONE_SCREENSHOTS").url,
              "https://api/androidpublisher/v3/applications/p/edits/e%2F1/listings/en%20US/PHONE_SCREENSHOTS");
    // Image uploads go under the separate /upload prefix with uploadType=media and are labelled as
    // PNG.
    const auto upload = upload_listing_image_request("https://api", "t", "p", "e", "de-DE", "FEATURE_GRAPHIC", {1});
    EXPECT_EQ(upload.url,
              "https://api/upload/androidpublisher/v3/applications/p/edits/e/listings/de-DE/FEATURE_GRAPHIC"
              "?uploadType=media");
    EXPECT_THAT(upload.headers,
                ElementsAre(http::Header{"Authorization", "Bearer t"}, http::Header{"Content-Type", "image/png"}));
    // The :commit suffix comes after the encoded edit id, so its colon stays literal while the '?'
    // inside the id becomes %3F.
    EXPECT_EQ(commit_edit_request("https://api", "t", "p", "e?x").url,
              "https://api/androidpublisher/v3/applications/p/edits/e%3Fx:commit");
    EXPECT_EQ(delete_edit_request("https://api", "t", "p", "e").method, http::Method::Delete);
    // The token request is form-encoded: the colons in the grant type become %3A, and the dots of
    // the signed assertion are unreserved and pass unchanged.
    const auto token = play_token_request("https://oauth/token", "a.b.c");
    EXPECT_EQ(body_of(token), "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=a.b.c");
}

TEST(PlayAnswers, EditCreationMessages) {
    struct Case {
        int status;
        std::string body;
        std::string expected;  // "=id" or the message
    };
    // The console address passed to edit_id_from as its third argument ends up inside this hint.
    const std::string hint =
        "\n\nThe app must exist in Google Play Console before the API can manage it.\nGo to https://console and "
        "create the app, then upload\nat least one APK/AAB manually (even as a draft internal release).\nAfter "
        "that, this upload will work.";
    // The phrase past the part of a long message that is shown.
    const std::string long_message = std::string(400, 'x') + " Package not found: com.a.";
    // A string id on 200 is returned even when it is empty, and a numeric id is reported with the
    // whole body. An activationUrl in any details entry means the API is disabled, whatever the
    // status, and that URL is shown. Only a 404 whose message names a missing package gets the
    // hint, matched even past the shown part of a long message; the same message on 400 gets the
    // plain status line.
    const std::vector<Case> cases = {
        {200, R"({"id":"77"})", "=77"},
        {200, R"({"id":""})", "="},
        {200, R"({"id":77})", R"(No edit id in response: {"id":77})"},
        {403, R"({"error":{"message":"off","details":[{"metadata":{}},{"metadata":{"activationUrl":"https://x"}}]}})",
         "Google Play Android Developer API is disabled.\nEnable it here, wait ~1 min, then retry:\nhttps://x"},
        {500, R"({"error":{"details":[{"metadata":{"activationUrl":"https://y"}}]}})",
         "Google Play Android Developer API is disabled.\nEnable it here, wait ~1 min, then retry:\nhttps://y"},
        {404, R"({"error":{"message":"Package not found: com.a."}})", "Package not found: com.a." + hint},
        {404, R"({"error":{"message":")" + long_message + R"("}})", platform::bounded_quote(long_message) + hint},
        {404, R"({"error":{"message":"Edit gone"}})", "HTTP 404 Not Found: Edit gone"},
        {404, R"({})", "HTTP 404 Not Found: unknown error"},
        {400, R"({"error":{"message":"Package not found: com.a."}})",
         "HTTP 400 Bad Request: Package not found: com.a."},
        {599, R"({"error":{"message":5}})", "HTTP 599 <unknown status code>: unknown error"},
    };
    for (const auto& c : cases) {
        auto id = edit_id_from(c.status, json::parse(c.body), "https://console");
        EXPECT_EQ(id ? "=" + *id : id.error(), c.expected) << c.body;
    }
    // An empty access token still counts as a token; only a missing one is an error, and that
    // error quotes the answer.
    EXPECT_EQ(access_token_from(json::parse(R"({"access_token":""})")), "");
    EXPECT_EQ(access_token_from(json::parse(R"({"error":"invalid_grant"})")).error(),
              R"(No access_token in response: {"error":"invalid_grant"})");
}

// Only client_email and private_key are kept, and only when they are strings; every other member
// is ignored. A non-string value, or a top-level value that is not an object, leaves the fields
// empty without an error. With a repeated key the later value counts, so "a" is replaced by 7 and
// the email ends up empty. Trailing content, a cut-off document or empty text is a reader error.
TEST(ServiceAccountFile, OnlyTheTwoStringMembers) {
    struct Case {
        std::string text;
        std::string expected;  // "email|key" or "!" for a reader error
    };
    const std::vector<Case> cases = {
        {R"({"client_email":"a@b","private_key":"K","x":[1,{"y":2}]})", "a@b|K"},
        {" \n{\"private_key\":\"K\"}\n ", "|K"},
        {R"({"client_email":5,"private_key":"K"})", "|K"},
        {R"({"client_email":"a","client_email":7})", "|"},
        {R"(["a"])", "|"},
        {R"("text")", "|"},
        {R"({"client_email":"a"} {})", "!"},
        {R"({"client_email":"a")", "!"},
        {"", "!"},
    };
    for (const auto& c : cases) {
        auto account = parse_service_account(c.text);
        EXPECT_EQ(account ? account->client_email + "|" + account->private_key : "!", c.expected) << c.text;
    }
    // A reader error never quotes the file: it may hold the key.
    auto broken = parse_service_account(R"({"private_key":"-----BEGIN SECRETKEY" x})");
    ASSERT_FALSE(broken);
    // The search is for a fragment of the key text, so any echo of the input in the message would
    // show up here.
    EXPECT_EQ(broken.error().find("SECRET"), std::string::npos) << broken.error();
}

// A settable clock: sign_in is given fixed_now, so moving g_now moves the token source's idea of
// the present.
std::chrono::system_clock::time_point g_now = std::chrono::system_clock::now();
std::chrono::system_clock::time_point fixed_now() { return g_now; }

// The test assumes a 1200-second lifetime. At 121 seconds before expiry the cached token comes
// back; at exactly 120 seconds a new one is signed, and its expiry moves from start+1200 to
// start+1080+1200.
TEST(AscToken, SignedAgainOnlyWithinTwoMinutesOfExpiry) {
    const auto key = testkeys::ec_key();
    const auto start = std::chrono::system_clock::now();
    g_now = start;
    auto tokens = AscTokenSource::sign_in("K", "I", testkeys::pem(key.get(), testkeys::Form::Pkcs8), &fixed_now);
    ASSERT_TRUE(tokens) << tokens.error();
    const auto first = tokens->current();
    const auto expiry = tokens->expires_at();
    g_now = start + std::chrono::seconds(1200 - 121);
    EXPECT_EQ(tokens->current(), first);
    g_now = start + std::chrono::seconds(1200 - 120);
    const auto second = tokens->current();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(tokens->expires_at(), expiry + 1200 - 120);
    // Right after renewal the new token is the cached one and is returned again.
    EXPECT_EQ(tokens->current(), second);

    // A key text that does not parse fails at sign-in, and the error gives the reason after a
    // fixed prefix.
    auto bad = AscTokenSource::sign_in("K", "I", "not a key", &fixed_now);
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), StartsWith("Invalid .p8 key: "));
}

}  // namespace
}  // namespace kv::release
