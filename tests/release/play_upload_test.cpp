// Whole Google Play uploads against the fake: the log and status, the live
// listing afterwards, and what becomes of the edit on every path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "release/upload_fixture.hpp"

namespace kv::release::upload_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::string_view PACKAGE = "com.example.android";
const std::string PHONE = "PHONE_SCREENSHOTS";
const std::string FEATURE = "FEATURE_GRAPHIC";

class PlayUpload : public UploadTest {
protected:
    PlayUpload() {
        play_store.add_app(std::string(PACKAGE));
        give_play_key();
        project.update([](store::ProjectState& p) { p.android_bundle_id = std::string(PACKAGE); });
    }

    fs::path output(const std::string& label, const std::string& file, bool write = true) {
        const fs::path path = project_dir / "output" / file;
        if (write) write_file(path, png_bytes(file));
        project.update([&](store::ProjectState& p) { p.output_paths.push_back({label, path}); });
        return path;
    }

    void run() {
        click_google_play();
        ASSERT_FALSE(gplay_status.peek().is_uploading()) << "the upload did not end";
    }

    std::vector<std::string> live(const std::string& locale, const std::string& type) const {
        return play_store.live_images(std::string(PACKAGE), locale, type);
    }

    std::size_t requests_to(std::string_view part) const {
        std::size_t n = 0;
        for (const auto& r : play_store.requests()) n += r.path.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(PlayUpload, ReplacesEveryLanguagesImagesInOneCommittedEdit) {
    give_play_key("ANDROID_PACKAGE_NAME=com.wrong\n");
    write_file(project_dir / "fastlane" / ".env", "ANDROID_PACKAGE_NAME=" + std::string(PACKAGE) + "\n");
    project.update([](store::ProjectState& p) {
        p.android_bundle_id = "com.other.bundle";
        p.locales = {"en-US", "de-DE"};
    });
    play_store.set_live_images(std::string(PACKAGE), "en-US", PHONE, {"old1", "old2"});
    play_store.set_live_images(std::string(PACKAGE), "en-US", FEATURE, {"oldF"});
    play_store.set_live_images(std::string(PACKAGE), "fr-FR", PHONE, {"kept"});
    output("Android Phone", "android_phone.png");
    output("Android Feature", "android_feature.png");

    run();

    EXPECT_EQ(gplay_status.peek(), PublishStatus::uploaded());
    EXPECT_EQ(output_tab.peek(), generate::OutputTab::Publish);
    const std::vector<std::string> expected = {
        "📦 Package: com.example.android",
        "🔑 Authenticating with Google…",
        "✅ Authenticated",
        "📝 Creating edit…",
        "   Edit ID: 1001",
        "🖼  Found 2 Android screenshot(s) to upload across 2 locale(s)",
        "─── Locale: en-US ───",
        "⬆  [en-US] Uploading android_phone.png (PHONE_SCREENSHOTS)…",
        "   ✅ android_phone.png",
        "⬆  [en-US] Uploading android_feature.png (FEATURE_GRAPHIC)…",
        "   ✅ android_feature.png",
        "─── Locale: de-DE ───",
        "⬆  [de-DE] Uploading android_phone.png (PHONE_SCREENSHOTS)…",
        "   ✅ android_phone.png",
        "⬆  [de-DE] Uploading android_feature.png (FEATURE_GRAPHIC)…",
        "   ✅ android_feature.png",
        "💾 Committing edit…",
        "🎉 Android screenshots uploaded to Google Play successfully!",
    };
    EXPECT_THAT(play_lines(), ElementsAreArray(expected));
    for (const std::string locale : {"en-US", "de-DE"}) {
        EXPECT_THAT(live(locale, PHONE), ElementsAre(png_bytes("android_phone.png"))) << locale;
        EXPECT_THAT(live(locale, FEATURE), ElementsAre(png_bytes("android_feature.png"))) << locale;
    }
    EXPECT_THAT(live("fr-FR", PHONE), ElementsAre("kept"));
    EXPECT_EQ(play_store.commits(), 1u);
    EXPECT_EQ(play_store.open_edits(), 0u);
    EXPECT_THAT(play_store.refusals(), IsEmpty());
}

TEST_F(PlayUpload, KeyAndPackageRules) {
    struct Case {
        std::string name;
        std::string env;  // the project's .env; "KEY" names the service-account file
        std::string bundle_id;
        std::string message;  // empty: the upload goes through with the package below
        std::string package;
    };
    const std::vector<Case> cases = {
        {"no key", "", std::string(PACKAGE),
         "Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it to the path of your Google service-account JSON file in "
         "fastlane/.env or export it before launching the app.",
         ""},
        {"empty key", "GOOGLE_PLAY_JSON_KEY=\n", std::string(PACKAGE),
         "Missing GOOGLE_PLAY_JSON_KEY env var.\nSet it to the path of your Google service-account JSON file in "
         "fastlane/.env or export it before launching the app.",
         ""},
        {"no package", "KEY", "",
         "Cannot determine Android package name.\nSet ANDROID_PACKAGE_NAME in fastlane/.env or fill in Bundle ID in "
         "the project settings.",
         ""},
        {"empty package value falls back to the bundle id", "KEY\nANDROID_PACKAGE_NAME=\n", std::string(PACKAGE), "",
         std::string(PACKAGE)},
        {"package value wins over the bundle id", "KEY\nANDROID_PACKAGE_NAME=" + std::string(PACKAGE) + "\n",
         "com.ignored", "", std::string(PACKAGE)},
    };
    output("Android Phone", "android_phone.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string env = c.env;
        if (env.starts_with("KEY")) env.replace(0, 3, "GOOGLE_PLAY_JSON_KEY=" + (project_dir / "play.json").string());
        write_file(project_dir / ".env", env);
        project.update([&](store::ProjectState& p) { p.android_bundle_id = c.bundle_id; });
        const std::size_t before = play_store.requests().size();
        run();
        if (c.message.empty()) {
            EXPECT_EQ(gplay_status.peek(), PublishStatus::uploaded()) << gplay_status.peek().message;
            EXPECT_EQ(play_lines().front(), "📦 Package: " + c.package);
        } else {
            EXPECT_EQ(gplay_status.peek(), PublishStatus::error(c.message));
            EXPECT_THAT(play_lines(), IsEmpty());
            EXPECT_EQ(play_store.requests().size(), before);
        }
    }
}

TEST_F(PlayUpload, ServiceAccountFileProblems) {
    const fs::path key = project_dir / "play.json";
    struct Case {
        std::string name;
        std::optional<std::string> text;
        std::string message;
    };
    const std::string incomplete = "Service-account JSON is missing client_email or private_key.";
    const std::string read_failed = "Failed to read service-account JSON at " + key.string() + ": ";
    const std::vector<Case> cases = {
        {"client_email a number", R"({"client_email": 5, "private_key": "k"})", incomplete},
        {"a list", R"([{"client_email": "a", "private_key": "k"}])", incomplete},
        {"no private key", R"({"client_email": "a@b"})", incomplete},
        {"text after the value", R"({"client_email": "a", "private_key": "k"} x)", read_failed},
        {"missing", std::nullopt, read_failed + "No such file or directory (os error 2)"},
        {"not JSON", "private_key=secret", read_failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(key);
        if (c.text) write_file(key, *c.text);
        run();
        EXPECT_THAT(gplay_status.peek().message, StartsWith(c.message));
        EXPECT_THAT(gplay_status.peek().message, ::testing::Not(HasSubstr("secret")));
        EXPECT_THAT(play_lines(), ElementsAre("📦 Package: com.example.android"));
    }
    EXPECT_THAT(play_store.requests(), IsEmpty());
}

TEST_F(PlayUpload, AuthenticationFailures) {
    output("Android Phone", "android_phone.png");
    // A key the service account does not have: the store refuses the signature.
    const auto other = testkeys::rsa_key(2048);
    nlohmann::json account = {{"client_email", CLIENT_EMAIL},
                              {"private_key", testkeys::pem(other.get(), testkeys::Form::Pkcs8)}};
    write_file(project_dir / "play.json", account.dump());
    run();
    EXPECT_EQ(gplay_status.peek(),
              PublishStatus::error("Authentication failed: No access_token in response: "
                                   R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})"));
    EXPECT_THAT(play_lines(), ElementsAre("📦 Package: com.example.android", "🔑 Authenticating with Google…"));

    account["private_key"] = "not a key";
    write_file(project_dir / "play.json", account.dump());
    const std::size_t before = play_store.requests().size();
    run();
    EXPECT_THAT(gplay_status.peek().message, StartsWith("Authentication failed: Invalid private key: "));
    EXPECT_EQ(play_store.requests().size(), before) << "nothing is sent with an unusable key";

    // A refused grant that quotes the assertion back: it shows blanked.
    give_play_key();
    play_store.refuse_grants();
    run();
    EXPECT_EQ(gplay_status.peek(),
              PublishStatus::error(
                  "Authentication failed: No access_token in response: "
                  R"({"assertion":"[redacted]","error":"invalid_grant","error_description":"account not found"})"));
    EXPECT_EQ(play_store.edits_created(), 0u);
}

TEST_F(PlayUpload, EditCreationFailures) {
    output("Android Phone", "android_phone.png");
    project.update([](store::ProjectState& p) { p.android_bundle_id = "com.not.there"; });
    run();
    EXPECT_EQ(gplay_status.peek(),
              PublishStatus::error(
                  "Failed to create edit: Package not found: com.not.there.\n\nThe app must exist in Google Play "
                  "Console before the API can manage it.\nGo to https://console.test/play and create the app, then "
                  "upload\nat least one APK/AAB manually (even as a draft internal release).\nAfter that, this upload "
                  "will work."));
    EXPECT_EQ(play_lines().back(), "📝 Creating edit…");

    project.update([](store::ProjectState& p) { p.android_bundle_id = std::string(PACKAGE); });
    play_store.disable_api("https://console.developers.google.com/apis/api/androidpublisher.googleapis.com?p=1");
    run();
    EXPECT_EQ(gplay_status.peek(), PublishStatus::error("Failed to create edit: Google Play Android Developer API is "
                                                        "disabled.\nEnable it here, wait ~1 min, then retry:\n"
                                                        "https://console.developers.google.com/apis/api/"
                                                        "androidpublisher.googleapis.com?p=1"));
    EXPECT_EQ(play_store.edits_created(), 0u);
}

TEST_F(PlayUpload, HugeAnswersEndTheStepBounded) {
    constexpr std::size_t MB = 1000 * 1000;
    output("Android Phone", "android_phone.png");
    struct Case {
        const char* name;
        std::string path_end;
        testing::Reply reply;
        std::string message;
    };
    const std::string TOO_LARGE = "the answer is larger than 4 MiB, the most this request reads";
    const std::vector<Case> cases = {
        {"token, 200 MB", "/token", testing::Reply::stream(200, 200 * MB, R"({"access_token":")"),
         "Authentication failed: " + TOO_LARGE},
        {"token, 200 MB chunked", "/token", testing::Reply::stream(400, 200 * MB, R"({"error":")", 'a', true),
         "Authentication failed: " + TOO_LARGE},
        {"edit, 200 MB", "/edits", testing::Reply::stream(200, 200 * MB, R"({"id":")"),
         "Failed to create edit: " + TOO_LARGE},
        // A whole error page is quoted in part.
        {"commit, 2 MB", ":commit", testing::Reply::stream(502, 2 * MB, "", '!', false, "text/html"),
         "Failed to commit edit: HTTP 502 Bad Gateway: " + std::string(300, '!') + "\u2026 (1999700 more bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play_store.server().divert([&](const testing::RecordedRequest& r) -> std::optional<testing::Reply> {
            if (r.path.ends_with(c.path_end)) return c.reply;
            return std::nullopt;
        });
        run();
        EXPECT_EQ(gplay_status.peek(), PublishStatus::error(c.message));
    }
    EXPECT_LT(play_store.server().streamed_bytes(), 60 * MB);
}

// Each request with the assertion or the access token, sent a 307 to another
// host: that host never sees either, nor a body.
TEST_F(PlayUpload, ARedirectElsewhereCarriesNoCredentialOrBody) {
    struct Case {
        std::string name;
        std::string method;
        std::function<bool(std::string_view)> path;
        std::string message;  // the start of the status; the host's address follows where it ends in ":"
    };
    const std::vector<Case> cases = {
        {"token exchange", "POST", [](std::string_view p) { return p == "/token"; },
         "Authentication failed: refused to follow a redirect to 127.0.0.1:"},
        {"edit", "POST", [](std::string_view p) { return p.ends_with("/edits"); },
         "Failed to create edit: refused to follow a redirect to 127.0.0.1:"},
        {"listing delete", "DELETE", [](std::string_view p) { return p.find("/listings/") != std::string::npos; },
         "[en-US] Delete failed for PHONE_SCREENSHOTS: HTTP 404 Not Found: "},
        {"upload", "POST", [](std::string_view p) { return p.starts_with("/upload/"); },
         "[en-US] Upload failed for android_phone.png: refused to follow a redirect to 127.0.0.1:"},
        {"commit", "POST", [](std::string_view p) { return p.ends_with(":commit"); },
         "Failed to commit edit: refused to follow a redirect to 127.0.0.1:"},
    };
    output("Android Phone", "android_phone.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeServer elsewhere(testing::test_certificate().tls());
        const auto diverted = redirect_once(play_store.server(), elsewhere, c.method, c.path);
        run();
        ASSERT_TRUE(*diverted);
        EXPECT_THAT(gplay_status.peek().message, StartsWith(c.message));
        if (c.message.ends_with("127.0.0.1:")) {
            EXPECT_THAT(gplay_status.peek().message, HasSubstr("127.0.0.1:" + std::to_string(elsewhere.port())));
            EXPECT_THAT(elsewhere.requests(), IsEmpty());
        }
        for (const auto& r : elsewhere.requests()) {
            EXPECT_FALSE(r.header("Authorization")) << r.method << " " << r.path;
            EXPECT_EQ(r.body, "") << r.method << " " << r.path;
        }
    }
    EXPECT_EQ(play_store.commits(), 0u);
}

TEST_F(PlayUpload, WithoutCandidatesTheEditIsDeleted) {
    output("Android Phone", "gone.png", /*write=*/false);
    output("iOS iPhone 6.9\" Display [en-US] #1", "ios.png");
    run();
    EXPECT_EQ(gplay_status.peek(), PublishStatus::error("No Android screenshots found. Generate screenshots first."));
    EXPECT_EQ(play_lines().back(), "   Edit ID: 1001");
    EXPECT_EQ(play_store.edits_created(), 1u);
    EXPECT_EQ(play_store.edits_deleted(), 1u);
    EXPECT_EQ(play_store.open_edits(), 0u);
}

TEST_F(PlayUpload, AFailedUploadDeletesTheEditAndLeavesTheListing) {
    play_store.set_live_images(std::string(PACKAGE), "en-US", PHONE, {"old"});
    output("Android Phone", "android_phone.png");
    output("Android Feature", "android_feature.png");
    play_store.refuse_upload(2, 403, R"({"error":{"code":403,"message":"denied for $AUTH"}})");
    run();
    EXPECT_EQ(gplay_status.peek(),
              PublishStatus::error("[en-US] Upload failed for android_feature.png: HTTP 403 Forbidden: "
                                   R"({"error":{"code":403,"message":"denied for Bearer [redacted]"}})"));
    EXPECT_EQ(play_lines().back(), "⬆  [en-US] Uploading android_feature.png (FEATURE_GRAPHIC)…");
    EXPECT_EQ(play_store.edits_deleted(), 1u);
    EXPECT_EQ(play_store.open_edits(), 0u);
    EXPECT_THAT(live("en-US", PHONE), ElementsAre("old"));
    EXPECT_EQ(play_store.commits(), 0u);
}

TEST_F(PlayUpload, AnUnreadableCandidateDeletesTheEdit) {
    const fs::path folder = project_dir / "output" / "android_phone.png";
    fs::create_directories(folder);
    project.update([&](store::ProjectState& p) { p.output_paths = {{"Android Phone", folder}}; });
    run();
    EXPECT_EQ(gplay_status.peek(), PublishStatus::error("[en-US] Upload failed for android_phone.png: Read " +
                                                        folder.string() + ": Is a directory (os error 21)"));
    EXPECT_EQ(play_store.edits_deleted(), 1u);
}

// A cloned project file may name any file of the user's as an output: only a PNG goes up.
TEST_F(PlayUpload, ACandidateThatIsNotAPngIsNeverSent) {
    const fs::path secret = project_dir / "output" / "android_phone.png";
    write_file(secret, "-----BEGIN OPENSSH PRIVATE KEY-----\nnot an image\n");
    project.update([&](store::ProjectState& p) { p.output_paths = {{"Android Phone", secret}}; });
    run();
    EXPECT_EQ(gplay_status.peek(), PublishStatus::error("[en-US] Upload failed for android_phone.png: Read " +
                                                        secret.string() + ": not a PNG image"));
    EXPECT_EQ(requests_to("/upload/"), 0u) << "no byte of it left the machine";
    EXPECT_EQ(play_store.edits_deleted(), 1u);
}

TEST_F(PlayUpload, ARefusedCommitKeepsTheEditAndTheLiveListing) {
    play_store.set_live_images(std::string(PACKAGE), "en-US", PHONE, {"old"});
    output("Android Phone", "android_phone.png");
    play_store.refuse_commit(409, R"({"error":{"code":409,"message":"The edit is no longer valid."}})");
    run();
    EXPECT_EQ(gplay_status.peek(),
              PublishStatus::error("Failed to commit edit: HTTP 409 Conflict: "
                                   R"({"error":{"code":409,"message":"The edit is no longer valid."}})"));
    EXPECT_EQ(play_lines().back(), "💾 Committing edit…");
    EXPECT_EQ(play_store.edits_deleted(), 0u);
    EXPECT_EQ(play_store.open_edits(), 1u);
    EXPECT_THAT(live("en-US", PHONE), ElementsAre("old"));
}

// Old images left beside the new ones would be a failure shown as success.
TEST_F(PlayUpload, ARefusedListingDeleteEndsTheUploadAndDeletesTheEdit) {
    play_store.set_live_images(std::string(PACKAGE), "en-US", PHONE, {"old"});
    output("Android Phone", "android_phone.png");
    play_store.refuse_listing_deletes(500);
    run();
    EXPECT_EQ(gplay_status.peek(),
              PublishStatus::error("[en-US] Delete failed for PHONE_SCREENSHOTS: HTTP 500 Internal Server Error: "
                                   R"({"error":{"code":500,"message":"listing images are locked",)"
                                   R"("status":"FAILED_PRECONDITION"}})"));
    EXPECT_EQ(play_lines().back(), "─── Locale: en-US ───");
    EXPECT_EQ(requests_to("/upload/"), 0u);
    EXPECT_EQ(play_store.edits_deleted(), 1u);
    EXPECT_EQ(play_store.commits(), 0u);
    EXPECT_THAT(live("en-US", PHONE), ElementsAre("old"));
}

TEST_F(PlayUpload, LanguageFilesByFolderThenByLabel) {
    project.update([](store::ProjectState& p) { p.locales = {"en-US", "de-DE"}; });
    play_store.set_live_images(std::string(PACKAGE), "de-DE", FEATURE, {"de feature"});
    const fs::path de_phone = project_dir / "output" / "de-DE" / "phone.png";
    write_file(de_phone, png_bytes("de phone"));
    project.update([&](store::ProjectState& p) { p.output_paths.push_back({"Screen 1 → Android Phone", de_phone}); });
    output("Screen 2 → Android Phone", "screen_2_android_phone.png");
    output("Screen 2 → Android Phone", "screen_2_android_phone.png");  // listed twice: sent twice
    output("Android Feature", "android_feature.png");
    run();
    EXPECT_EQ(gplay_status.peek(), PublishStatus::uploaded());
    EXPECT_EQ(play_lines()[5], "🖼  Found 4 Android screenshot(s) to upload across 2 locale(s)");
    // en-US has no folder of its own: by label, every candidate not in de-DE's folder.
    EXPECT_THAT(live("en-US", PHONE),
                ElementsAre(png_bytes("screen_2_android_phone.png"), png_bytes("screen_2_android_phone.png")));
    EXPECT_THAT(live("en-US", FEATURE), ElementsAre(png_bytes("android_feature.png")));
    // de-DE: only its own phone screenshot; its feature graphic is left alone.
    EXPECT_THAT(live("de-DE", PHONE), ElementsAre(png_bytes("de phone")));
    EXPECT_THAT(live("de-DE", FEATURE), ElementsAre("de feature"));
}

TEST_F(PlayUpload, WithoutLocalesTheProjectLocaleIsUsed) {
    project.update([](store::ProjectState& p) {
        p.locales.clear();
        p.locale = "pt-BR";
    });
    output("Android Phone", "android_phone.png");
    run();
    EXPECT_EQ(gplay_status.peek(), PublishStatus::uploaded());
    EXPECT_EQ(play_lines()[5], "🖼  Found 1 Android screenshot(s) to upload across 1 locale(s)");
    EXPECT_EQ(play_lines()[6], "─── Locale: pt-BR ───");
    EXPECT_THAT(live("pt-BR", PHONE), ElementsAre(png_bytes("android_phone.png")));
}

TEST_F(PlayUpload, LanguagesAreReadWhenTheUploadGetsToThem) {
    output("Android Phone", "android_phone.png");
    ui().services().auto_run_jobs = false;
    click_google_play();
    // Changed while the upload signs in: the run walks the new list.
    project.update([](store::ProjectState& p) { p.locales = {"it-IT"}; });
    finish();
    EXPECT_EQ(gplay_status.peek(), PublishStatus::uploaded());
    EXPECT_THAT(live("it-IT", PHONE), ElementsAre(png_bytes("android_phone.png")));
    EXPECT_THAT(live("en-US", PHONE), IsEmpty());
}

}  // namespace
}  // namespace kv::release::upload_test
