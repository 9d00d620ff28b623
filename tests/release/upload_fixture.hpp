#pragma once

// A project folder, both store fakes, the screen's signals and two buttons
// wired to the upload handlers, run headless. Every run's log lines, statuses,
// standard output and standard error are scanned for the secrets afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/asc_upload.hpp"
#include "release/play_upload.hpp"
#include "release/publish_status.hpp"
#include "release/store_endpoints.hpp"
#include "release/test_keys.hpp"
#include "support/fake_app_store.hpp"
#include "support/fake_google_play.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_tls.hpp"
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

namespace kv::release::upload_test {

namespace fs = std::filesystem;

// One clock for the uploads and the fakes, moved by the tests.
inline std::atomic<std::int64_t> g_clock_offset{0};
inline std::chrono::system_clock::time_point test_now() {
    return std::chrono::system_clock::now() + std::chrono::seconds(g_clock_offset.load());
}
inline std::int64_t test_unix_now() { return testing::real_unix_now() + g_clock_offset.load(); }

inline constexpr std::string_view KEY_ID = "KV7ABC1234";
inline constexpr std::string_view ISSUER_ID = "57246542-96fe-1a63-e053-0824d011072a";
inline constexpr std::string_view CLIENT_EMAIL = "uploader@korvalinth-test.iam.gserviceaccount.com";
inline constexpr std::string_view CONSOLE_URL = "https://console.test/play";

// Bytes that start like a PNG, distinct per tag, of the given size.
inline std::string png_bytes(std::string_view tag, std::size_t size = 700) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += tag;
    while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
    bytes.resize(size);
    return bytes;
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline const std::string& ec_private_pem() {
    static const auto key = testkeys::ec_key();
    static const std::string pem = testkeys::pem(key.get(), testkeys::Form::Pkcs8);
    return pem;
}
inline const std::string& ec_public_pem() {
    static const std::string pem = [] {
        // The public half of the same key.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(ec_private_pem().data(), -1), &BIO_free);
        testkeys::Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        return testkeys::pem(key.get(), testkeys::Form::Public);
    }();
    return pem;
}
inline const testkeys::Key& rsa_pair() {
    static const auto key = testkeys::rsa_key(2048);
    return key;
}
inline const std::string& rsa_private_pem() {
    static const std::string pem = testkeys::pem(rsa_pair().get(), testkeys::Form::Pkcs8);
    return pem;
}
inline const std::string& rsa_public_pem() {
    static const std::string pem = testkeys::pem(rsa_pair().get(), testkeys::Form::Public);
    return pem;
}

struct ButtonsProps {
    AppStoreUploadScreen asc;
    PlayUploadScreen play;
    bool operator==(const ButtonsProps&) const = default;
};

// Owns the uploads its buttons start, as the project screen does.
inline ui::Node UploadButtons(const ButtonsProps& p) {
    return ui::el("div").add(
        ui::el("button").cls("asc").on_click([asc = p.asc] { on_upload_app_store_click(asc); }),
        ui::el("button").cls("play").on_click([play = p.play] { on_upload_google_play_click(play); }));
}

struct HostProps {
    ButtonsProps buttons;
    ui::Signal<bool> shown;
    bool operator==(const HostProps&) const = default;
};

// Showing nothing removes the buttons' component, as going back removes the screen.
inline ui::Node UploadHost(const HostProps& p) {
    return ui::el("div").add(p.shown.read() ? ui::component(UploadButtons, p.buttons) : ui::none());
}

class UploadTest : public ::testing::Test {
protected:
    UploadTest()
        : asc_store({std::string(KEY_ID), std::string(ISSUER_ID), ec_public_pem(), &test_unix_now}),
          play_store(
              {std::string(CLIENT_EMAIL), rsa_public_pem(), std::string(ANDROID_PUBLISHER_SCOPE), &test_unix_now}) {
        g_clock_offset = 0;
        endpoints.app_store_connect = asc_store.base_url();
        endpoints.google_token = play_store.token_url();
        endpoints.android_publisher = play_store.base_url();
        endpoints.play_console = std::string(CONSOLE_URL);
        endpoints.ca_file = testing::test_certificate().cert_file;
        endpoints.now = &test_now;
        store::ProjectState state;
        state.locales = {"en-US"};
        state.locale = "en-US";
        project.set(state);
    }

    void SetUp() override {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
    }

    void TearDown() override {
        harness.reset();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Given back, so failures reported meanwhile are seen.
        std::cout << out;
        std::cerr << err;
        std::vector<std::string> texts = {out, err, asc_status.peek().message, gplay_status.peek().message};
        for (const auto& line : asc_log.peek()) texts.push_back(line);
        for (const auto& line : gplay_log.peek()) texts.push_back(line);
        const auto all = secrets();
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (const auto& text : texts) {
                // The report names the secret by number: printing it would leak it into the test log.
                EXPECT_EQ(text.find(all[i]), std::string::npos)
                    << "secret #" << i << " reached a log, status or stream";
            }
        }
    }

    // The key texts, every line of their bodies, every token and assertion the fakes saw.
    std::vector<std::string> secrets() const {
        std::vector<std::string> out;
        for (const std::string* pem : {&ec_private_pem(), &rsa_private_pem()}) {
            out.push_back(*pem);
            std::size_t start = 0;
            while (start < pem->size()) {
                std::size_t end = pem->find('\n', start);
                std::string line = pem->substr(start, end - start);
                if (!line.starts_with("-----") && line.size() >= 8) out.push_back(line);
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        for (const auto& t : asc_store.tokens_seen()) out.push_back(t);
        for (const auto& t : play_store.assertions_seen()) out.push_back(t);
        for (const auto& t : play_store.access_tokens_issued()) out.push_back(t);
        return out;
    }

    // The three App Store Connect keys in fastlane/.env, the key file in the project.
    void give_app_store_keys() {
        write_file(project_dir / "AuthKey.p8", ec_private_pem());
        write_file(project_dir / "fastlane" / ".env",
                   "APP_STORE_CONNECT_API_KEY_KEY_ID=" + std::string(KEY_ID) +
                       "\nAPP_STORE_CONNECT_API_KEY_ISSUER_ID=\"" + std::string(ISSUER_ID) +
                       "\"\nAPP_STORE_CONNECT_API_KEY_KEY_FILEPATH=" + (project_dir / "AuthKey.p8").string() + "\n");
    }

    // A service-account file and GOOGLE_PLAY_JSON_KEY naming it, plus these lines.
    void give_play_key(const std::string& extra_env = "") {
        nlohmann::json account = {{"type", "service_account"},
                                  {"client_email", CLIENT_EMAIL},
                                  {"private_key", rsa_private_pem()},
                                  {"project_id", "korvalinth-test"}};
        write_file(project_dir / "play.json", account.dump(2));
        write_file(project_dir / ".env",
                   "GOOGLE_PLAY_JSON_KEY=" + (project_dir / "play.json").string() + "\n" + extra_env);
    }

    ui_test::UiHarness& ui() {
        if (!harness) {
            const AppStoreUploadScreen asc{project_dir, project, settings, asc_status, asc_log, output_tab, endpoints};
            const PlayUploadScreen play{project_dir, project, gplay_status, gplay_log, output_tab, endpoints};
            const HostProps props{ButtonsProps{asc, play}, shown};
            harness = std::make_unique<ui_test::UiHarness>(ui::component(UploadHost, props));
        }
        return *harness;
    }
    void click_app_store() { ui().click(ui().find("asc")); }
    void click_google_play() { ui().click(ui().find("play")); }
    // Runs one blocking job (one request or file read) and what it wakes; false when none is waiting.
    bool step() {
        auto& jobs = ui().services().jobs;
        if (jobs.empty()) return false;
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
        ui().run_until_idle();
        return true;
    }

    // Runs the held jobs one by one, each with what it wakes, until none is left.
    void finish() {
        while (step()) {}
    }

    // The first request of that method whose path passes is answered with a 307
    // to the same path on `elsewhere`; the flag tells whether it came.
    static std::shared_ptr<std::atomic<bool>> redirect_once(testing::FakeServer& store, testing::FakeServer& elsewhere,
                                                            const std::string& method,
                                                            const std::function<bool(std::string_view)>& path) {
        auto diverted = std::make_shared<std::atomic<bool>>(false);
        store.divert(
            [diverted, method, path, &elsewhere](const testing::RecordedRequest& r) -> std::optional<testing::Reply> {
                if (*diverted || r.method != method || !path(r.path)) return std::nullopt;
                *diverted = true;
                return testing::Reply::redirect(307, elsewhere.url(r.path));
            });
        return diverted;
    }

    std::vector<std::string> asc_lines() const { return asc_log.peek().items(); }
    std::vector<std::string> play_lines() const { return gplay_log.peek().items(); }

    testing::ScopedEnv clear_key_id{"APP_STORE_CONNECT_API_KEY_KEY_ID", nullptr};
    testing::ScopedEnv clear_issuer{"APP_STORE_CONNECT_API_KEY_ISSUER_ID", nullptr};
    testing::ScopedEnv clear_key_path{"APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", nullptr};
    testing::ScopedEnv clear_play_key{"GOOGLE_PLAY_JSON_KEY", nullptr};
    testing::ScopedEnv clear_package{"ANDROID_PACKAGE_NAME", nullptr};

    testing::TempDir dir;
    fs::path project_dir = dir / "My Project";
    testing::FakeAppStore asc_store;
    testing::FakeGooglePlay play_store;
    StoreEndpoints endpoints;

    ui::Signal<store::ProjectState> project{store::ProjectState{}};
    ui::Signal<store::Settings> settings{store::Settings{}};
    ui::Signal<PublishStatus> asc_status{PublishStatus::idle()};
    ui::Signal<PublishStatus> gplay_status{PublishStatus::idle()};
    ui::Signal<PublishLog> asc_log{PublishLog{}};
    ui::Signal<PublishLog> gplay_log{PublishLog{}};
    ui::Signal<generate::OutputTab> output_tab{generate::OutputTab::Progress};
    ui::Signal<bool> shown{true};
    std::unique_ptr<ui_test::UiHarness> harness;
};

}  // namespace kv::release::upload_test
