// Whole App Store Connect uploads against the fake store: what the log and
// status show, and what the store holds afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "release/upload_fixture.hpp"

namespace kv::release::upload_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Store = testing::FakeAppStore;

const std::string L69 = "iPhone 6.9\" Display";
const std::string L67 = "iPhone 6.7\" Display";
const std::string L65 = "iPhone 6.5\" Display";
const std::string LPAD = "iPad Pro (12.9-inch)";

std::vector<std::string> names(const std::vector<Store::Screenshot>& shots) {
    std::vector<std::string> out;
    out.reserve(shots.size());
    for (const auto& s : shots) out.push_back(s.file_name + " " + s.state);
    return out;
}

std::size_t count_requests(const std::vector<testing::RecordedRequest>& requests, std::string_view method,
                           std::string_view path_part) {
    std::size_t n = 0;
    for (const auto& r : requests) n += r.method == method && r.path.find(path_part) != std::string::npos;
    return n;
}

class AppStoreUpload : public UploadTest {
protected:
    AppStoreUpload() {
        give_app_store_keys();
        app_id = asc_store.add_app("com.example.app");
        project.update([](store::ProjectState& p) { p.ios_bundle_id = "com.example.app"; });
    }

    // An editable version with these localizations; returns their ids in order.
    std::vector<std::string> editable_version(const std::vector<std::string>& locales) {
        version_id = asc_store.add_version(app_id, "1.0", "PREPARE_FOR_SUBMISSION");
        std::vector<std::string> ids;
        ids.reserve(locales.size());
        for (const auto& l : locales) ids.push_back(asc_store.add_localization(version_id, l));
        return ids;
    }

    // A saved output for the locale and label, with its file written (or not).
    fs::path output(const std::string& locale, const std::string& label, int n, bool write = true,
                    std::size_t size = 700) {
        const fs::path path =
            project_dir / "fastlane" / "screenshots" / "ios" / locale / (label + "-0" + std::to_string(n) + ".png");
        if (write) write_file(path, png_bytes(locale + label + std::to_string(n), size));
        project.update([&](store::ProjectState& p) {
            p.output_paths.push_back({"iOS " + label + " [" + locale + "] #" + std::to_string(n), path});
        });
        return path;
    }

    std::string file_bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void run() {
        click_app_store();
        ASSERT_FALSE(asc_status.peek().is_uploading()) << "the upload did not end";
    }

    std::string app_id;
    std::string version_id;
};

TEST_F(AppStoreUpload, ReplacesEachLocalesScreenshotsAndLogsEveryStep) {
    const auto loc = editable_version({"en-US", "de-DE", "fr-FR"});
    const std::string old_set = asc_store.add_screenshot_set(loc[0], "APP_IPHONE_69");
    asc_store.add_screenshot(old_set, "old-1.png", png_bytes("old1"));
    asc_store.add_screenshot(old_set, "old-2.png", png_bytes("old2"));
    asc_store.set_part_count(3);
    project.update([](store::ProjectState& p) {
        p.locales = {"en-US", "de-DE", "ja"};
        p.app_name = "My App";
    });
    const auto en1 = output("en-US", L69, 1, true, 2000);
    const auto en2 = output("en-US", L69, 2);
    output("en-US", L67, 5, /*write=*/false);  // deleted since: the fallback folder is used
    const fs::path folder = project_dir / "fastlane" / "screenshots" / "ios" / "en-US";
    write_file(folder / (L67 + "-02.png"), png_bytes("fb2"));
    write_file(folder / (L67 + "-01.png"), png_bytes("fb1"));
    write_file(folder / (L67 + "-03.PNG"), png_bytes("upper"));
    const auto de1 = output("de-DE", L69, 1);

    run();

    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded());
    EXPECT_EQ(output_tab.peek(), generate::OutputTab::Publish);
    const std::vector<std::string> expected = {
        "🔑 Authenticating with App Store Connect…",
        "✅ Authenticated",
        "🔍 Looking up app: com.example.app",
        "   App ID: " + app_id,
        "🔍 Finding (or creating) app version…",
        "   Version ID: " + version_id,
        "🌐 Fetching localizations…",
        "   Found localizations: de-DE, en-US, fr-FR",
        "✏️  Setting app name to \"My App\" on all localizations…",
        "─── Locale: en-US (loc_id: " + loc[0] + ") ───",
        "   📱 " + L69 + " — 2 screenshot(s)",
        "   ⬆  " + L69 + "-01.png…",
        "   ✅ " + L69 + "-01.png",
        "   ⬆  " + L69 + "-02.png…",
        "   ✅ " + L69 + "-02.png",
        "   📱 " + L67 + " — 2 screenshot(s)",
        "   ⬆  " + L67 + "-01.png…",
        "   ✅ " + L67 + "-01.png",
        "   ⬆  " + L67 + "-02.png…",
        "   ✅ " + L67 + "-02.png",
        "   ⏭  No files for " + L65 + " [en-US] — skipping",
        "   ⏭  No files for " + LPAD + " [en-US] — skipping",
        "─── Locale: de-DE (loc_id: " + loc[1] + ") ───",
        "   📱 " + L69 + " — 1 screenshot(s)",
        "   ⬆  " + L69 + "-01.png…",
        "   ✅ " + L69 + "-01.png",
        "   ⏭  No files for " + L67 + " [de-DE] — skipping",
        "   ⏭  No files for " + L65 + " [de-DE] — skipping",
        "   ⏭  No files for " + LPAD + " [de-DE] — skipping",
        "⚠️  No localization found for ja — skipping (create it in App Store Connect first)",
        "🎉 iOS screenshots uploaded to App Store Connect successfully!",
    };
    EXPECT_THAT(asc_lines(), ElementsAreArray(expected));

    // The old screenshots are gone, the new ones complete, in order, byte for byte.
    const auto en69 = asc_store.screenshots(loc[0], "APP_IPHONE_69");
    EXPECT_THAT(names(en69), ElementsAre(L69 + "-01.png COMPLETE", L69 + "-02.png COMPLETE"));
    ASSERT_EQ(en69.size(), 2u);
    EXPECT_EQ(en69[0].bytes, file_bytes(en1));
    EXPECT_EQ(en69[1].bytes, file_bytes(en2));
    EXPECT_THAT(names(asc_store.screenshots(loc[0], "APP_IPHONE_67")),
                ElementsAre(L67 + "-01.png COMPLETE", L67 + "-02.png COMPLETE"));
    EXPECT_THAT(asc_store.set_types(loc[0]), ElementsAre("APP_IPHONE_69", "APP_IPHONE_67"));
    const auto de69 = asc_store.screenshots(loc[1], "APP_IPHONE_69");
    ASSERT_EQ(de69.size(), 1u);
    EXPECT_EQ(de69[0].bytes, file_bytes(de1));
    EXPECT_THAT(asc_store.set_types(loc[2]), IsEmpty());
    for (const auto& id : loc) EXPECT_EQ(asc_store.localization_name(id), "My App");
    EXPECT_THAT(asc_store.refusals(), IsEmpty());

    // Every part went with exactly its reserved headers and no credentials.
    for (const auto& r : asc_store.requests()) {
        if (r.path.starts_with("/upload/")) {
            EXPECT_EQ(r.method, "PUT");
            EXPECT_FALSE(r.header("Authorization"));
        } else {
            EXPECT_THAT(r.header("Authorization").value_or(""), StartsWith("Bearer "));
        }
    }
    EXPECT_EQ(count_requests(asc_store.requests(), "PUT", "/upload/u1/"), 3u);
}

TEST_F(AppStoreUpload, TheFirstMissingKeyIsReportedBeforeAnythingIsSent) {
    struct Case {
        std::string env;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env"},
        {"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=/k.p8\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=i\n",
         "Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env"},
        {"APP_STORE_CONNECT_API_KEY_KEY_ID=k\n", "Missing APP_STORE_CONNECT_API_KEY_ISSUER_ID in .env"},
        {"APP_STORE_CONNECT_API_KEY_KEY_ID=k\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=i\n",
         "Missing APP_STORE_CONNECT_API_KEY_KEY_FILEPATH in .env"},
        {"APP_STORE_CONNECT_API_KEY_KEY_ID=k\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=i\n"
         "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=\n",
         "Missing APP_STORE_CONNECT_API_KEY_KEY_FILEPATH in .env"},
    };
    for (const auto& c : cases) {
        write_file(project_dir / "fastlane" / ".env", c.env);
        click_app_store();
        EXPECT_EQ(asc_status.peek(), PublishStatus::error(c.message)) << c.env;
        EXPECT_THAT(asc_lines(), IsEmpty());
    }
    EXPECT_THAT(asc_store.requests(), IsEmpty());
}

TEST_F(AppStoreUpload, FastlaneEnvWinsOverTheProjectEnv) {
    editable_version({});
    // A wrong key id would be refused by the store; fastlane/.env holds the right one.
    write_file(project_dir / ".env", "APP_STORE_CONNECT_API_KEY_KEY_ID=WRONGKEY00\n");
    run();
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded());
    EXPECT_THAT(asc_store.refusals(), IsEmpty());
}

TEST_F(AppStoreUpload, KeyFileFailuresEndTheRun) {
    struct Case {
        std::string name;
        std::optional<std::string> content;  // nothing: no file
        std::string message;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "No such file or directory (os error 2)", {}},
        {"not text", std::string("-----BEGIN PRIVATE KEY-----\n\xff\xfe\n"), "stream did not contain valid UTF-8", {}},
        {"not a key", std::string("hello"), "", {"🔑 Authenticating with App Store Connect…"}},
    };
    for (const auto& c : cases) {
        const fs::path key = project_dir / ("key " + c.name + ".p8");
        if (c.content) write_file(key, *c.content);
        write_file(project_dir / "fastlane" / ".env",
                   "APP_STORE_CONNECT_API_KEY_KEY_ID=k\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=i\n"
                   "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" +
                       key.string() + "\n");
        click_app_store();
        const std::string& message = asc_status.peek().message;
        if (c.message.empty()) {
            EXPECT_THAT(message, StartsWith("JWT error: Invalid .p8 key: "));
        } else {
            EXPECT_EQ(message, "Cannot read .p8 key at " + key.string() + ": " + c.message);
        }
        EXPECT_EQ(asc_lines(), c.lines) << c.name;
    }
    EXPECT_THAT(asc_store.requests(), IsEmpty());
}

TEST_F(AppStoreUpload, ARelativeKeyPathIsReadFromTheWorkingFolder) {
    editable_version({});
    const std::string name = "kv-asc-key-" + std::to_string(::getpid()) + ".p8";
    struct Removed {
        fs::path path;
        ~Removed() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } key_file{fs::current_path() / name};
    write_file(key_file.path, ec_private_pem());
    write_file(project_dir / name, "not the key");
    write_file(project_dir / "fastlane" / ".env",
               "APP_STORE_CONNECT_API_KEY_KEY_ID=" + std::string(KEY_ID) + "\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=" +
                   std::string(ISSUER_ID) + "\nAPP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + name + "\n");
    run();
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded());
}

TEST_F(AppStoreUpload, AppLookupFailures) {
    struct Case {
        std::string bundle_id;
        std::string issuer;  // of the token
        std::string message;
    };
    const std::vector<Case> cases = {
        {"com.missing", std::string(ISSUER_ID),
         "App lookup failed: App with bundle ID 'com.missing' not found in App Store Connect"},
        // The store refuses the token: its error document holds no app.
        {"com.example.app", "another-issuer",
         "App lookup failed: App with bundle ID 'com.example.app' not found in App Store Connect"},
        {"", std::string(ISSUER_ID), "App lookup failed: App with bundle ID '' not found in App Store Connect"},
    };
    for (const auto& c : cases) {
        project.update([&](store::ProjectState& p) { p.ios_bundle_id = c.bundle_id; });
        write_file(project_dir / "fastlane" / ".env",
                   "APP_STORE_CONNECT_API_KEY_KEY_ID=" + std::string(KEY_ID) +
                       "\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=" + c.issuer +
                       "\nAPP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + (project_dir / "AuthKey.p8").string() + "\n");
        run();
        EXPECT_EQ(asc_status.peek(), PublishStatus::error(c.message));
        EXPECT_EQ(asc_lines().back(), "🔍 Looking up app: " + c.bundle_id);
    }
}

TEST_F(AppStoreUpload, HugeAnswersEndTheStepBounded) {
    constexpr std::size_t MB = 1000 * 1000;
    editable_version({"en-US"});
    struct Case {
        const char* name;
        testing::Reply reply;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"200 MB", testing::Reply::stream(200, 200 * MB, R"({"data":[{"id":")"),
         "App lookup failed: the answer is larger than 4 MiB, the most this request reads"},
        {"200 MB chunked, refused", testing::Reply::stream(401, 200 * MB, R"({"errors":[{"detail":")", 'a', true),
         "App lookup failed: the answer is larger than 4 MiB, the most this request reads"},
        // Read whole, not JSON: the reader's text without the 2 MB it last read.
        {"2 MB", testing::Reply::stream(200, 2 * MB, R"({"data":[{"id":")"),
         "App lookup failed: error decoding response body: parse error at line 1, column 2000001: syntax error "
         "while parsing value - invalid string: missing closing quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asc_store.server().divert([&](const testing::RecordedRequest& r) -> std::optional<testing::Reply> {
            if (r.path == "/v1/apps") return c.reply;
            return std::nullopt;
        });
        run();
        EXPECT_EQ(asc_status.peek(), PublishStatus::error(c.message));
        EXPECT_EQ(asc_lines().back(), "🔍 Looking up app: com.example.app");
    }
    EXPECT_LT(asc_store.server().streamed_bytes(), 50 * MB);

    // An id of a megabyte is shown cut; the request that carries it fails.
    const std::string long_id(MB, 'x');
    asc_store.server().divert([&](const testing::RecordedRequest& r) -> std::optional<testing::Reply> {
        if (r.path == "/v1/apps") return testing::Reply::json(200, R"({"data":[{"id":")" + long_id + R"("}]})");
        return std::nullopt;
    });
    run();
    EXPECT_EQ(asc_lines().at(3), "   App ID: " + long_id.substr(0, REPORT_TEXT_LIMIT - 11) + "\u2026 (" +
                                     std::to_string(MB + 11 - REPORT_TEXT_LIMIT) + " more bytes)");
    EXPECT_THAT(asc_status.peek().message, StartsWith("Version lookup failed: "));
    EXPECT_LE(asc_status.peek().message.size(), REPORT_TEXT_LIMIT + 30);

    // An id that echoes the token where the line is cut: the part kept is blanked too.
    std::string token;
    asc_store.server().divert([&](const testing::RecordedRequest& r) -> std::optional<testing::Reply> {
        if (r.path != "/v1/apps") return std::nullopt;
        token = r.header("Authorization").value_or("").substr(std::string_view("Bearer ").size());
        const std::string id = std::string(REPORT_TEXT_LIMIT - 11 - 40, 'x') + token;
        return testing::Reply::json(200, R"({"data":[{"id":")" + id + R"("}]})");
    });
    run();
    ASSERT_GT(token.size(), 100u);
    EXPECT_THAT(asc_lines().at(3),
                StartsWith("   App ID: " + std::string(REPORT_TEXT_LIMIT - 11 - 40, 'x') + "[redacted]"));
    for (const auto& line : asc_lines()) EXPECT_THAT(line, Not(HasSubstr(token.substr(0, 8)))) << line.substr(0, 80);
}

// A refused list read is no empty list: the run ends there, never with the success line.
TEST_F(AppStoreUpload, RefusedListReadsEndTheRun) {
    const std::string refusal =
        R"({"errors":[{"code":"UNEXPECTED_ERROR","detail":"try again later","status":"500","title":"error"}]})";
    struct Case {
        std::string name;
        std::string method;
        std::function<bool(std::string_view)> path;
        int status;
        std::string message;  // "{body}" stands for the refusal
    };
    const std::vector<Case> cases = {
        {"Q2 versions", "GET", [](std::string_view p) { return p.ends_with("/appStoreVersions"); }, 500,
         "Version lookup failed: HTTP 500 Internal Server Error: {body}"},
        {"Q4 localizations", "GET", [](std::string_view p) { return p.ends_with("/appStoreVersionLocalizations"); },
         401, "Localization fetch failed: HTTP 401 Unauthorized: {body}"},
        {"R3 old screenshots", "GET", [](std::string_view p) { return p.ends_with("/appScreenshots"); }, 500,
         "[en-US] " + L69 + ": clearing existing screenshots failed: HTTP 500 Internal Server Error: {body}"},
        {"R4 delete", "DELETE", [](std::string_view p) { return p.starts_with("/v1/appScreenshots/"); }, 409,
         "[en-US] " + L69 + ": clearing existing screenshots failed: HTTP 409 Conflict: {body}"},
    };
    const auto loc = editable_version({"en-US"});
    const std::string set = asc_store.add_screenshot_set(loc[0], "APP_IPHONE_69");
    asc_store.add_screenshot(set, "old.png", png_bytes("old"));
    output("en-US", L69, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asc_store.server().divert([&](const testing::RecordedRequest& r) -> std::optional<testing::Reply> {
            if (r.method == c.method && c.path(r.path)) return testing::Reply::json(c.status, refusal);
            return std::nullopt;
        });
        const std::size_t before = asc_store.requests().size();
        run();
        std::string message = c.message;
        message.replace(message.find("{body}"), 6, refusal);
        EXPECT_EQ(asc_status.peek(), PublishStatus::error(message));
        const std::vector<testing::RecordedRequest> all = asc_store.requests();
        const std::vector<testing::RecordedRequest> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(count_requests(sent, "POST", "/v1/appStoreVersions"), 0u) << "no version made up";
        EXPECT_EQ(count_requests(sent, "POST", "/v1/appScreenshots"), 0u) << "nothing added beside the old";
        for (const auto& line : asc_lines()) EXPECT_THAT(line, Not(HasSubstr("🎉"))) << line;
    }
    EXPECT_THAT(names(asc_store.screenshots(loc[0], "APP_IPHONE_69")), ElementsAre("old.png COMPLETE"));
    EXPECT_THAT(asc_store.version_strings(app_id), ElementsAre("1.0"));
}

// Every request that carries the token or a body, sent a 307 to another host:
// that host never sees the token, the body or the parts' own headers.
TEST_F(AppStoreUpload, ARedirectElsewhereCarriesNoCredentialOrBody) {
    struct Case {
        std::string name;
        std::string method;
        std::function<bool(std::string_view)> path;
        bool fails;  // the name update is only a warning
    };
    const std::vector<Case> cases = {
        {"Q1", "GET", [](std::string_view p) { return p == "/v1/apps"; }, true},
        {"Q2", "GET", [](std::string_view p) { return p.ends_with("/appStoreVersions"); }, true},
        {"Q3", "POST", [](std::string_view p) { return p == "/v1/appStoreVersions"; }, true},
        {"Q4", "GET", [](std::string_view p) { return p.ends_with("/appStoreVersionLocalizations"); }, true},
        {"Q5", "PATCH", [](std::string_view p) { return p.starts_with("/v1/appStoreVersionLocalizations/"); }, false},
        {"R1", "GET", [](std::string_view p) { return p.ends_with("/appScreenshotSets"); }, true},
        {"R2", "POST", [](std::string_view p) { return p == "/v1/appScreenshotSets"; }, true},
        {"R3", "GET", [](std::string_view p) { return p.ends_with("/appScreenshots"); }, true},
        {"R4", "DELETE", [](std::string_view p) { return p.starts_with("/v1/appScreenshots/"); }, true},
        {"R5", "POST", [](std::string_view p) { return p == "/v1/appScreenshots"; }, true},
        {"R6", "PUT", [](std::string_view p) { return p.starts_with("/upload/"); }, true},
        {"R7", "PATCH", [](std::string_view p) { return p.starts_with("/v1/appScreenshots/"); }, true},
    };
    project.update([](store::ProjectState& p) { p.app_name = "My App"; });
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A store of its own per case: Q3 needs an app without versions, R2 a type without a set.
        const std::string bundle = "com.example.redirect" + std::to_string(++n);
        const std::string app = asc_store.add_app(bundle);
        project.update([&](store::ProjectState& p) {
            p.ios_bundle_id = bundle;
            p.output_paths.clear();
        });
        if (c.name != "Q3") {
            const std::string version = asc_store.add_version(app, "1.0", "PREPARE_FOR_SUBMISSION");
            const std::string loc = asc_store.add_localization(version, "en-US");
            const std::string set = asc_store.add_screenshot_set(loc, "APP_IPHONE_69");
            asc_store.add_screenshot(set, "old.png", png_bytes("old"));
        }
        output("en-US", L69, 1);
        output("en-US", L67, 1);
        testing::FakeServer elsewhere(testing::test_certificate().tls());
        const auto diverted = redirect_once(asc_store.server(), elsewhere, c.method, c.path);
        run();
        ASSERT_TRUE(*diverted);
        EXPECT_EQ(asc_status.peek().kind == PublishStatus::Kind::Error, c.fails) << asc_status.peek().message;
        for (const auto& r : elsewhere.requests()) {
            EXPECT_FALSE(r.header("Authorization")) << r.method << " " << r.path;
            EXPECT_THAT(r.header_names(), ::testing::IsSubsetOf({"Host", "Content-Length"}));
            EXPECT_EQ(r.body, "") << r.method << " " << r.path;
        }
        if (c.method != "GET" && c.method != "DELETE") EXPECT_THAT(elsewhere.requests(), IsEmpty());
    }
}

TEST_F(AppStoreUpload, ABundleIdWithUrlCharactersStaysOneQueryValue) {
    const std::string odd = "com.a&fields[apps]=x#y?z/w %2F";
    const std::string odd_app = asc_store.add_app(odd);
    project.update([&](store::ProjectState& p) { p.ios_bundle_id = odd; });
    asc_store.add_version(odd_app, "1.0", "PREPARE_FOR_SUBMISSION");
    run();
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded()) << asc_status.peek().message;
    EXPECT_EQ(asc_lines()[3], "   App ID: " + odd_app);
}

TEST_F(AppStoreUpload, ServerGivenIdsAreEncodedAsOnePathSegment) {
    asc_store.set_id_prefix("a/b?c#d&e%f ");
    const std::string odd_app = asc_store.add_app("com.odd");
    project.update([](store::ProjectState& p) { p.ios_bundle_id = "com.odd"; });
    const std::string version = asc_store.add_version(odd_app, "1.0", "PREPARE_FOR_SUBMISSION");
    const std::string loc = asc_store.add_localization(version, "en-US");
    output("en-US", L69, 1);
    run();
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded()) << asc_status.peek().message;
    EXPECT_THAT(names(asc_store.screenshots(loc, "APP_IPHONE_69")), ElementsAre(L69 + "-01.png COMPLETE"));
    EXPECT_THAT(asc_store.refusals(), IsEmpty());
}

TEST_F(AppStoreUpload, VersionIsFoundOrCreated) {
    using Creation = Store::Creation;
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> versions;  // oldest first: string, state
        std::string short_version;
        Creation creation = Creation::Allowed;
        bool hidden_newest = false;  // the newest listed only after a refused creation
        int expect_version = -1;     // index into versions; -1: created, -2: failure
        std::size_t lookups = 1;
        std::size_t creations = 0;
    };
    const std::vector<Case> cases = {
        {"editable behind a newer released one",
         {{"1.0", "PREPARE_FOR_SUBMISSION"}, {"0.9", "READY_FOR_SALE"}},
         "",
         Creation::Allowed,
         false,
         0,
         1,
         0},
        {"only released ones: the newest",
         {{"0.8", "READY_FOR_SALE"}, {"0.9", "REPLACED_WITH_NEW_VERSION"}},
         "",
         Creation::Allowed,
         false,
         1,
         1,
         0},
        {"none: created with the setting", {}, "2.3", Creation::Allowed, false, -1, 1, 1},
        {"none: created as 1.0", {}, "", Creation::Allowed, false, -1, 1, 1},
        {"duplicate: the second lookup finds it",
         {{"2.0", "PREPARE_FOR_SUBMISSION"}},
         "2.0",
         Creation::RefusedDuplicate,
         true,
         0,
         2,
         1},
        {"duplicate: nothing found again", {}, "2.0", Creation::RefusedDuplicate, false, -2, 2, 1},
        {"other refusal: no second lookup", {}, "2.0", Creation::RefusedOther, false, -2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeAppStore store({std::string(KEY_ID), std::string(ISSUER_ID), ec_public_pem(), &test_unix_now});
        const std::string app = store.add_app("com.example.app");
        std::vector<std::string> ids;
        ids.reserve(c.versions.size());
        for (const auto& [string, state] : c.versions) ids.push_back(store.add_version(app, string, state));
        if (c.hidden_newest) store.hide_version_until_refusal(ids.back());
        store.set_version_creation(c.creation, {});
        endpoints.app_store_connect = store.base_url();
        settings.update([&](store::Settings& s) { s.ios_short_version = c.short_version; });
        harness.reset();
        run();

        const auto requests = store.requests();
        std::size_t lookups = 0;
        for (const auto& r : requests)
            lookups += r.path.starts_with("/v1/apps/") && r.path.ends_with("/appStoreVersions");
        EXPECT_EQ(lookups, c.lookups);
        EXPECT_EQ(count_requests(requests, "POST", "/v1/appStoreVersions"), c.creations);
        if (c.expect_version == -2) {
            const nlohmann::json refusal = nlohmann::json::parse(
                c.creation == Creation::RefusedDuplicate
                    ? R"({"errors":[{"code":"ENTITY_ERROR.ATTRIBUTE.INVALID.DUPLICATE","detail":"versionString is already used","status":"409","title":"The request was refused."}]})"
                    : R"({"errors":[{"code":"STATE_ERROR.CANNOT_CREATE","detail":"a version cannot be created now","status":"409","title":"The request was refused."}]})");
            EXPECT_EQ(
                asc_status.peek(),
                PublishStatus::error("Version lookup failed: Failed to find or create version: " + refusal.dump()));
            EXPECT_EQ(asc_lines().back(), "🔍 Finding (or creating) app version…");
            continue;
        }
        EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded()) << asc_status.peek().message;
        std::string expected_id;
        if (c.expect_version >= 0) {
            expected_id = ids[static_cast<std::size_t>(c.expect_version)];
        } else {
            const auto strings = store.version_strings(app);
            ASSERT_EQ(strings.size(), 1u);
            EXPECT_EQ(strings[0], c.short_version.empty() ? "1.0" : c.short_version);
            for (const auto& r : requests) {
                if (r.method == "POST") {
                    EXPECT_EQ(r.body, nlohmann::json::parse(r.body).dump()) << "compact, keys sorted";
                }
            }
        }
        if (!expected_id.empty()) {
            EXPECT_EQ(asc_lines()[5], "   Version ID: " + expected_id);
        }
        EXPECT_EQ(asc_lines()[7], "   Found localizations: ");
    }
}

TEST_F(AppStoreUpload, AppNameIsSetOnEveryLocalizationWhenGiven) {
    struct Case {
        std::string app_name;
        bool refuse_de;
        std::size_t patches;
    };
    const std::vector<Case> cases = {{"", false, 0}, {"  ", false, 2}, {"Korva", true, 2}};
    for (const auto& c : cases) {
        testing::FakeAppStore store({std::string(KEY_ID), std::string(ISSUER_ID), ec_public_pem(), &test_unix_now});
        const std::string app = store.add_app("com.example.app");
        const std::string version = store.add_version(app, "1.0", "PREPARE_FOR_SUBMISSION");
        const std::string en = store.add_localization(version, "en-US");
        const std::string de = store.add_localization(version, "de-DE");
        if (c.refuse_de) store.refuse_name(de);
        endpoints.app_store_connect = store.base_url();
        project.update([&](store::ProjectState& p) { p.app_name = c.app_name; });
        harness.reset();
        run();

        EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded());
        EXPECT_EQ(count_requests(store.requests(), "PATCH", "/v1/appStoreVersionLocalizations/"), c.patches);
        const auto lines = asc_lines();
        if (c.app_name.empty()) {
            EXPECT_EQ(lines[8], "─── Locale: en-US (loc_id: " + en + ") ───");
            continue;
        }
        EXPECT_EQ(lines[8], "✏️  Setting app name to \"" + c.app_name + "\" on all localizations…");
        EXPECT_EQ(store.localization_name(en), c.app_name);
        if (c.refuse_de) {
            EXPECT_EQ(
                lines[9],
                "   ⚠️  Could not set name for de-DE: "
                R"({"errors":[{"code":"ENTITY_ERROR.ATTRIBUTE.INVALID","detail":"name cannot be changed in this state","status":"409","title":"The request was refused."}]})");
            EXPECT_EQ(store.localization_name(de), "");
        }
    }
}

TEST_F(AppStoreUpload, WithoutProjectLocalesEnUsIsWalked) {
    const auto loc = editable_version({"en-US"});
    project.update([](store::ProjectState& p) { p.locales.clear(); });
    output("en-US", LPAD, 1);
    run();
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded());
    EXPECT_THAT(names(asc_store.screenshots(loc[0], "APP_IPAD_PRO_3GEN_129")), ElementsAre(LPAD + "-01.png COMPLETE"));
}

// A failure in the middle of a file ends the run: what was done stays done.
TEST_F(AppStoreUpload, AFailedPartOrCommitEndsTheRunWhereItWas) {
    using Failure = Store::PartFailure;
    struct Case {
        std::string name;
        std::optional<Failure> part_failure;  // on the second file's second part; else its commit is refused
        std::string message_tail;
        std::string second_state;
    };
    const std::vector<Case> cases = {
        {"server error", Failure::ServerError, "Upload PUT returned HTTP 500 Internal Server Error", "AWAITING_UPLOAD"},
        {"unreachable", Failure::Unreachable, "Upload PUT failed: ", "AWAITING_UPLOAD"},
        {"not http", Failure::NotHttp, "Upload PUT failed: only http and https addresses are allowed",
         "AWAITING_UPLOAD"},
        {"commit refused", std::nullopt, "Commit failed: ", "AWAITING_UPLOAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeAppStore store({std::string(KEY_ID), std::string(ISSUER_ID), ec_public_pem(), &test_unix_now});
        const std::string app = store.add_app("com.example.app");
        const std::string version = store.add_version(app, "1.0", "PREPARE_FOR_SUBMISSION");
        const std::string loc = store.add_localization(version, "en-US");
        const std::string set = store.add_screenshot_set(loc, "APP_IPHONE_69");
        store.add_screenshot(set, "old.png", png_bytes("old"));
        if (c.part_failure) {
            store.fail_part(2, 1, *c.part_failure);
        } else {
            store.refuse_commit(2);
        }
        endpoints.app_store_connect = store.base_url();
        project.update([](store::ProjectState& p) { p.output_paths.clear(); });
        output("en-US", L69, 1);
        output("en-US", L69, 2);
        output("en-US", L67, 1);
        harness.reset();
        run();

        const std::string prefix = fmt::format("[en-US] {} {}-02.png: ", L69, L69);
        EXPECT_THAT(asc_status.peek().message, StartsWith(prefix + c.message_tail));
        EXPECT_EQ(asc_status.peek().kind, PublishStatus::Kind::Error);
        EXPECT_EQ(asc_lines().back(), "   ⬆  " + L69 + "-02.png…");
        EXPECT_THAT(names(store.screenshots(loc, "APP_IPHONE_69")),
                    ElementsAre(L69 + "-01.png COMPLETE", L69 + "-02.png " + c.second_state));
        EXPECT_THAT(store.set_types(loc), ElementsAre("APP_IPHONE_69")) << "no row after the failure";
        if (!c.part_failure) {
            // The store quoted the bearer token back; the status shows it blanked.
            EXPECT_THAT(asc_status.peek().message, HasSubstr("Bearer [redacted]"));
        }
    }
}

TEST_F(AppStoreUpload, ScreenshotSetAndFileFailures) {
    editable_version({"en-US"});
    // A saved output that is a folder passes the existence test and fails at its read.
    const fs::path folder = project_dir / "fastlane" / "screenshots" / "ios" / "en-US" / (L69 + "-01.png");
    fs::create_directories(folder);
    project.update([&](store::ProjectState& p) { p.output_paths = {{"iOS " + L69 + " [en-US] #1", folder}}; });
    run();
    EXPECT_EQ(asc_status.peek(),
              PublishStatus::error("[en-US] " + L69 + " " + L69 + "-01.png: Read file: Is a directory (os error 21)"));

    // A project file may name any file of the user's as an output: only a PNG is reserved and sent.
    fs::remove_all(folder);
    write_file(folder, "-----BEGIN PRIVATE KEY-----\nnot an image\n");
    run();
    EXPECT_EQ(asc_status.peek(),
              PublishStatus::error("[en-US] " + L69 + " " + L69 + "-01.png: Read file: not a PNG image"));
    const auto sent = asc_store.server().requests();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& r) {
        return r.method == "POST" && r.path == "/v1/appScreenshots";
    })) << "nothing reserved";

    asc_store.refuse_set_creation();
    fs::remove_all(folder);
    project.update([&](store::ProjectState& p) { p.output_paths.clear(); });
    output("en-US", L67, 1);
    run();
    EXPECT_EQ(
        asc_status.peek(),
        PublishStatus::error(
            "[en-US] " + L67 +
            ": screenshot set error: Failed to create screenshot set: "
            R"({"errors":[{"code":"STATE_ERROR","detail":"the localization cannot be edited","status":"409","title":"The request was refused."}]})"));
    EXPECT_EQ(asc_lines().back(), "   📱 " + L67 + " — 1 screenshot(s)");
}

// A run longer than a token's 20 minutes signs a new one before it expires.
TEST_F(AppStoreUpload, ALongUploadRenewsItsTokenBeforeItExpires) {
    const auto loc = editable_version({"en-US"});
    for (int i = 1; i <= 4; ++i) output("en-US", L69, i);
    ui().services().auto_run_jobs = false;
    click_app_store();
    // Each request or file read takes 90 s of the test clock.
    while (!ui().services().jobs.empty()) {
        g_clock_offset += 90;
        step();
    }
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded()) << asc_status.peek().message;
    EXPECT_GT(g_clock_offset.load(), 2 * 1200) << "the run outlasted two tokens";
    EXPECT_GE(asc_store.tokens_seen().size(), 3u);
    EXPECT_THAT(asc_store.refusals(), IsEmpty());
    EXPECT_EQ(asc_store.screenshots(loc[0], "APP_IPHONE_69").size(), 4u);
}

// The log shows each step before its request goes out, and the status stays
// Uploading until the end.
TEST_F(AppStoreUpload, LinesAppearLiveBeforeTheirRequests) {
    editable_version({"en-US"});
    output("en-US", L69, 1);
    ui().services().auto_run_jobs = false;
    click_app_store();
    std::size_t seen = 0;
    std::vector<std::pair<std::string, std::string>> before;  // request, last line when it went
    do {
        const std::string last = asc_lines().empty() ? "" : asc_lines().back();
        EXPECT_TRUE(asc_status.peek().is_uploading() || ui().services().jobs.empty());
        if (!step()) break;
        const auto requests = asc_store.requests();
        for (; seen < requests.size(); ++seen)
            before.emplace_back(requests[seen].method + " " + requests[seen].path, last);
    } while (asc_status.peek().is_uploading());
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded());
    ASSERT_GE(before.size(), 6u);
    EXPECT_EQ(before[0], std::make_pair(std::string("GET /v1/apps"), std::string("🔍 Looking up app: com.example.app")));
    for (const auto& [request, last] : before) {
        if (request == "POST /v1/appScreenshots" || request.starts_with("PUT /upload/")) {
            EXPECT_EQ(last, "   ⬆  " + L69 + "-01.png…") << request;
        }
    }
}

TEST_F(AppStoreUpload, LeavingTheScreenStopsTheUpload) {
    editable_version({"en-US"});
    output("en-US", L69, 1);
    ui().services().auto_run_jobs = false;
    click_app_store();
    for (int i = 0; i < 4; ++i) step();  // .env, key, Q1, Q2
    const std::size_t sent = asc_store.requests().size();
    ASSERT_EQ(sent, 2u);
    shown.set(false);
    ui().run_until_idle();
    ui().run_jobs();  // a job already handed over still runs; nothing follows it
    EXPECT_EQ(asc_store.requests().size(), sent);
    EXPECT_TRUE(asc_status.peek().is_uploading());
}

TEST_F(AppStoreUpload, BothUploadsRunTogetherEachWithItsOwnLogAndStatus) {
    const auto loc = editable_version({"en-US"});
    output("en-US", L69, 1);
    play_store.add_app("com.example.android");
    give_play_key("ANDROID_PACKAGE_NAME=com.example.android\n");
    const fs::path phone = project_dir / "output" / "android_phone.png";
    write_file(phone, png_bytes("phone"));
    project.update([&](store::ProjectState& p) { p.output_paths.push_back({"Android Phone", phone}); });
    ui().services().auto_run_jobs = false;
    click_app_store();
    click_google_play();
    EXPECT_TRUE(asc_status.peek().is_uploading());
    EXPECT_TRUE(gplay_status.peek().is_uploading());
    finish();
    EXPECT_EQ(asc_status.peek(), PublishStatus::uploaded());
    EXPECT_EQ(gplay_status.peek(), PublishStatus::uploaded());
    EXPECT_EQ(asc_lines().back(), "🎉 iOS screenshots uploaded to App Store Connect successfully!");
    EXPECT_EQ(play_lines().back(), "🎉 Android screenshots uploaded to Google Play successfully!");
    EXPECT_EQ(asc_store.screenshots(loc[0], "APP_IPHONE_69").size(), 1u);
    EXPECT_EQ(play_store.live_images("com.example.android", "en-US", "PHONE_SCREENSHOTS").size(), 1u);
}

TEST_F(AppStoreUpload, ANewClickClearsTheLastLog) {
    editable_version({});
    run();
    const std::size_t first = asc_lines().size();
    ui().services().auto_run_jobs = false;
    click_app_store();
    EXPECT_TRUE(asc_status.peek().is_uploading());
    EXPECT_THAT(asc_lines(), IsEmpty());
    finish();
    EXPECT_EQ(asc_lines().size(), first);
}

}  // namespace
}  // namespace kv::release::upload_test
