// The browser's HTTP backend in the browser, against the real server of
// tests/web/fetch_http_test.js: an answer, an HTTP error, a body past its limit ended as it
// arrives, a time-out, the reports in flight, a refused address, and the transfers a closed
// backend leaves. Each check's result goes to Module.fetchResults; Module.fetchDone at the end.
#include <emscripten.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/web/fetch_http.h"

namespace {

// clang-format off
EM_JS(void, Report, (const char* name, int ok, const char* detail), {
  (Module.fetchResults = Module.fetchResults || []).push(
      {name: UTF8ToString(name), ok: !!ok, detail: UTF8ToString(detail)});
});
// clang-format on

// clang-format off
EM_JS(void, Finished, (), { Module.fetchDone = true; });
// clang-format on

// A port on 127.0.0.1 nobody listens on, from the page's address.
// clang-format off
EM_JS(int, RefusedPort, (), { return +(new URLSearchParams(location.search).get('refused') || 0); });
// clang-format on

using Request = std::shared_ptr<platform::HttpRequest>;

// Puts the whole state of a request on one line, so a failed check can be understood from its
// detail text alone. The flags print as 0 or 1.
std::string Describe(const platform::HttpRequest& r) {
  return "done " + std::to_string(r.IsDone()) + ", network error " +
         std::to_string(r.IsNetworkError()) + ", HTTP error " + std::to_string(r.IsHttpError()) +
         ", code " + std::to_string(r.ResponseCode()) + ", too large " +
         std::to_string(r.BodyTooLarge()) + ", error \"" + r.Error() + "\", " +
         std::to_string(r.Text().size()) + " bytes";
}

// Frame calls `start` once and then `check` in later frames until it returns true.
struct Step {
  const char* name;
  std::function<void()> start;
  // True once the step is over; *ok and *detail then say how it went.
  std::function<bool(double elapsed_ms, bool* ok, std::string* detail)> check;
};

// Replaced by the last step. The assignment builds the new backend first and then destroys the old
// one.
std::unique_ptr<platform::Http> g_http;
std::vector<Step> g_steps;
// These three fields are the whole progress of the run: the current step, whether its start has
// been called, and when.
std::size_t g_step = 0;
bool g_started = false;
double g_start_ms = 0;
// Set by a step's start and read by its check; the next step that starts a single request
// overwrites it.
Request g_request;
// Outlives the step that fills it, because the last step checks how the same reports ended.
std::vector<Request> g_reports;

// `want` is worked out by the caller in each frame, also before the request has ended, and counts
// only once it is done. After 10 s the step is over as a failure, so a request that hangs cannot
// stop the run.
bool Done(const Request& r, double elapsed_ms, bool* ok, std::string* detail, bool want) {
  if (!r->IsDone() && elapsed_ms < 10000) return false;
  *ok = r->IsDone() && want;
  *detail = Describe(*r) + ", after " + std::to_string(static_cast<int>(elapsed_ms)) + " ms";
  return true;
}

void Frame() {
  // Polled before the check, so the check sees what this frame's poll brought in. Polling goes on
  // after the last step.
  g_http->Poll();
  if (g_step >= g_steps.size()) return;
  Step& step = g_steps[g_step];
  const double now = emscripten_get_now();
  if (!g_started) {
    g_started = true;
    // The clock is read before `start` runs, so the elapsed time is never shorter than the
    // request's own.
    g_start_ms = now;
    step.start();
    return;
  }
  bool ok = false;
  std::string detail;
  if (!step.check(now - g_start_ms, &ok, &detail)) return;
  Report(step.name, ok, detail.c_str());
  // Makes the next frame start the following step. Finished is called once, since later frames
  // return early when g_step has reached the end.
  g_started = false;
  if (++g_step == g_steps.size()) Finished();
}

}  // namespace

int main() {
  g_http = platform::CreateFetchHttp(nullptr);
  const std::string base = "/";
  g_steps = {
      {"an answer", [base] { g_request = g_http->Get(base + "ok"); },
       [](double ms, bool* ok, std::string* d) {
         const auto& r = *g_request;
         return Done(g_request, ms, ok, d,
                     !r.IsNetworkError() && !r.IsHttpError() && r.ResponseCode() == 200 &&
                         r.Text() == "hello" && r.Error().empty());
       }},
      {"an HTTP error", [base] { g_request = g_http->Get(base + "missing"); },
       [](double ms, bool* ok, std::string* d) {
         const auto& r = *g_request;
         return Done(g_request, ms, ok, d,
                     r.IsHttpError() && !r.IsNetworkError() && r.ResponseCode() == 404 &&
                         r.Error() == "HTTP 404");
       }},
      {"a body past its limit ends as it arrives",
       [base] {
         platform::RequestLimits limits;
         // 1 << 20 is 1048576 bytes, the 1 MiB named in the error. The partial body is not kept,
         // so Text() has to be empty.
         limits.max_body = 1u << 20;
         g_request = g_http->Fetch(base + "big", limits);
       },
       [](double ms, bool* ok, std::string* d) {
         const auto& r = *g_request;
         return Done(g_request, ms, ok, d,
                     r.BodyTooLarge() && r.IsNetworkError() && r.Text().empty() &&
                         r.Error() == "response body larger than 1 MiB");
       }},
      {"a silent server times out",
       [base] {
         platform::RequestLimits limits;
         // The check accepts 1000 ms up to 5000 ms, well under the 10 s at which Done gives up, so
         // only the request's own time-out can pass.
         limits.timeout_seconds = 1;
         g_request = g_http->Fetch(base + "silent", limits);
       },
       [](double ms, bool* ok, std::string* d) {
         const auto& r = *g_request;
         return Done(g_request, ms, ok, d,
                     ms >= 1000 && ms < 5000 && r.IsNetworkError() && !r.BodyTooLarge() &&
                         r.Error() == "timed out after 1 s");
       }},
      {"the oldest report in flight is abandoned for a new one",
       [base] {
         // `<=` sends one report more than may be in flight, so report 0 has to give way and the
         // count is back at the limit.
         for (int i = 0; i <= platform::kReportsInFlight; ++i)
           g_reports.push_back(
               g_http->Fetch(base + "report?n=" + std::to_string(i), platform::kReportLimits));
       },
       [](double ms, bool* ok, std::string* d) {
         // Judged again in each frame; the verdict that is reported is the one from the frame that
         // returns true.
         const auto& first = *g_reports.front();
         bool others_waiting = true;
         for (std::size_t i = 1; i < g_reports.size(); ++i)
           others_waiting = others_waiting && !g_reports[i]->IsDone();
         *ok = first.IsDone() && first.IsNetworkError() &&
               first.Error() == "abandoned: too many reports in flight" && others_waiting &&
               g_http->InFlight() == platform::kReportsInFlight;
         *d = Describe(first) + ", in flight " + std::to_string(g_http->InFlight());
         return ms >= 500;  // a while for the others to stay unanswered
       }},
      {"a refused address is a network error",
       [] { g_request = g_http->Get("http://127.0.0.1:" + std::to_string(RefusedPort()) + "/"); },
       [](double ms, bool* ok, std::string* d) {
         // Done is not called before 500 ms have passed, even if the refusal came at once.
         const auto& r = *g_request;
         // Also a while for the test's server to look at the reports' connections.
         return ms >= 500 && Done(g_request, ms, ok, d,
                                  r.IsNetworkError() && !r.IsHttpError() && r.ResponseCode() == 0);
       }},
      {"a closed backend leaves nothing in flight",
       [] { g_http = platform::CreateFetchHttp(nullptr); },
       [](double, bool* ok, std::string* d) {
         // Depends on the reports left waiting by the earlier step. The first was already
         // abandoned for the limit, so the closing message is looked for on the last one.
         bool all = true;
         for (const auto& r : g_reports) all = all && r->IsDone() && r->IsNetworkError();
         *ok = all && g_reports.back()->Error() == "abandoned: the HTTP backend was closed";
         *d = Describe(*g_reports.back());
         return true;
       }},
  };
  // A rate of 0 follows the browser's animation frames, and `false` lets the call return. main
  // then ends while Frame goes on being called, which is why the state lives in globals.
  emscripten_set_main_loop(&Frame, 0, false);
  return 0;
}
