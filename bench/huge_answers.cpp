// Hostile answers of 2 MB and 200 MB from a local fake: the time until the
// exchange gives up or answers, the peak memory of the process and the length
// of the message a user would read. The peak is the process's high-water mark,
// so run each case in a process of its own: bash bench/huge_answers.sh

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <string>

#include "generate/fal_client.hpp"
#include "http/client.hpp"
#include "http/read_answer.hpp"
#include "platform/secret_scrubber.hpp"
#include "support/fake_server.hpp"

namespace {

using kv::testing::FakeServer;
using kv::testing::Reply;

constexpr std::size_t MB = 1000 * 1000;

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// An unterminated string: the JSON reader's "last read" token is the whole body.
Reply open_string(int status, std::size_t size) { return Reply::stream(status, size, R"({"images":[{"url":")"); }

void report(benchmark::State& state, std::size_t message_bytes) {
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.counters["message_bytes"] = static_cast<double>(message_bytes);
}

// Google Benchmark names its rows after these functions: BM_ is its convention.
// NOLINTBEGIN(readability-identifier-naming)

void run_image_service(benchmark::State& state, Reply reply) {
    FakeServer server;
    server.on("POST", "/fal-ai/flux/dev", std::move(reply));
    std::size_t length = 0;
    for (auto _ : state) {
        auto url = kv::generate::request_frame_url("fal-key:secret", "prompt", 1290, 2796, 28, server.base_url());
        length = url ? url->size() : url.error().size();
    }
    report(state, length);
}

void BM_ImageServiceAnswer(benchmark::State& state) {
    run_image_service(state, open_string(200, static_cast<std::size_t>(state.range(0)) * MB));
}

void BM_ImageServiceRefusal(benchmark::State& state) {
    run_image_service(state,
                      Reply::stream(500, static_cast<std::size_t>(state.range(0)) * MB, "", 'a', false, "text/plain"));
}

void BM_FrameDownload(benchmark::State& state) {
    FakeServer server;
    server.on("GET", "/frame.png",
              Reply::stream(200, static_cast<std::size_t>(state.range(0)) * MB, "\x89PNG", 'a', false, "image/png"));
    std::size_t length = 0;
    for (auto _ : state) {
        auto bytes = kv::generate::download_frame_bytes(server.url("/frame.png"));
        length = bytes ? 0 : bytes.error().size();
    }
    report(state, length);
}

// What an upload step does with an answer: read it as JSON, whatever its status.
void BM_StoreJsonAnswer(benchmark::State& state) {
    FakeServer server;
    server.on("GET", "/v1/apps", open_string(200, static_cast<std::size_t>(state.range(0)) * MB));
    std::size_t length = 0;
    for (auto _ : state) {
        auto body = kv::http::json_body(kv::http::send(kv::http::get(server.url("/v1/apps"))));
        length = body ? body->dump().size() : body.error().message.size();
    }
    report(state, length);
}

// A refusal an upload step quotes, scrubbed of the run's secrets (a key of 26
// base64 lines and a token): one that mimics a cut's marker all along, and one
// that echoes the token all along.
kv::platform::SecretScrubber run_secrets() {
    kv::platform::SecretScrubber secrets;
    std::string pem = "-----BEGIN PRIVATE KEY-----\n";
    for (int line = 0; line < 26; ++line) pem += std::string(64, static_cast<char>('A' + line)) + "\n";
    secrets.add_pem(pem + "-----END PRIVATE KEY-----\n");
    secrets.add("eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCJ9." + std::string(200, 't'));
    return secrets;
}

void run_quote(benchmark::State& state, std::string_view piece) {
    const kv::platform::SecretScrubber secrets = run_secrets();
    std::string body;
    while (body.size() < static_cast<std::size_t>(state.range(0)) * MB) body += piece;
    std::size_t length = 0;
    for (auto _ : state) length = secrets.quote(body).size();
    report(state, length);
}

void BM_QuoteOfMarkerLookalikes(benchmark::State& state) {
    run_quote(state, "-----BEGIN PRIVATE KEY-----\n\u2026 (1 more bytes)");
}

void BM_QuoteOfEchoedToken(benchmark::State& state) {
    run_quote(state, "eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCJ9." + std::string(200, 't') + " ");
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(2)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ImageServiceAnswer)->Apply(sizes);
BENCHMARK(BM_ImageServiceRefusal)->Apply(sizes);
BENCHMARK(BM_FrameDownload)->Apply(sizes);
BENCHMARK(BM_StoreJsonAnswer)->Apply(sizes);
// A store's JSON answers are read up to 4 MiB.
BENCHMARK(BM_QuoteOfMarkerLookalikes)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuoteOfEchoedToken)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// NOLINTEND(readability-identifier-naming)

}  // namespace

BENCHMARK_MAIN();
