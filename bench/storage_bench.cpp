// Store commands as the front end invokes them: through the dispatcher, on a
// real database file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"
#include "storage/database.hpp"

namespace velmarind {
namespace {

// Times two store commands end to end. Each benchmark builds a BenchCore on its own temporary
// folder, sends commands through invoke to the dispatcher, and keeps one wall-clock duration per
// iteration for report_percentiles to turn into counters. Bulk rows go in through exec, which
// reaches the database directly and bypasses the dispatcher. A failed command or statement throws,
// so a broken set-up cannot pass as a fast result.
class NullSink final : public EventSink {
 public:
  bool emit(const std::string&, Json, EventTarget) noexcept override { return true; }
};

// A core on a fresh data folder, removed at the end.
class BenchCore {
 public:
  BenchCore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmarind-bench-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so the folder name is read from pattern
    // only after this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    AppConfig config;
    config.data_folder_override = folder_ / "data";
    app_ = std::make_unique<AppHandle>(config, sink_, clock_);
    // The dispatcher is built on the state that start_core returns, and the command table is bound
    // before it, so these steps keep this order.
    auto started = start_core(*app_);
    if (!started) throw std::runtime_error(started.error());
    state_ = std::move(started->state);
    bind_all_commands(table_);
    dispatcher_ = std::make_unique<Dispatcher>(table_, *app_, *state_, 1);
  }
  ~BenchCore() {
    // The dispatcher refers to the state, so it stops first. The state goes before the folder it
    // stores into, and remove_all takes an error code because an exception must not leave a
    // destructor.
    dispatcher_->shutdown();
    stop_core(*state_);
    state_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Only for commands that answer before dispatch_or_refuse returns: the callback writes into a
  // local variable, and the initial error makes a missing answer throw.
  Reply invoke(const std::string& command, Json args) {
    Invocation invocation;
    invocation.command = command;
    invocation.payload = std::move(args);
    invocation.caller = WindowLabel::kMain;
    Reply reply = Error{"no reply"};
    dispatcher_->dispatch_or_refuse(std::move(invocation), [&](Reply r) { reply = std::move(r); });
    if (!reply) throw std::runtime_error(command + ": " + reply.error());
    return reply;
  }

  // Bulk set-up in one transaction; the commands themselves never use one.
  void exec(const char* sql) {
    (void)state_->db.with([&](auto& db) -> Status {
      char* message = nullptr;
      if (sqlite3_exec(db->handle(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied before being freed, and freed before the
        // throw.
        std::string text = message ? message : "exec failed";
        sqlite3_free(message);
        throw std::runtime_error(text);
      }
      return {};
    });
  }

 private:
  // Members are destroyed in reverse order, so dispatcher_ stays below the table, state and app it
  // was built on.
  std::filesystem::path folder_;
  NullSink sink_;
  SystemClock clock_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<AppState> state_;
  CommandTable table_ = CommandTable::with_all_commands();
  std::unique_ptr<Dispatcher> dispatcher_;
};

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  // Without this return, size() - 1 would wrap around on an empty vector.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  // Rounds down to an existing sample: with 2000 values, p99 is index 1979 (0.99 * 1999 = 1979.01)
  // and p50 is index 999.
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}

// One accepted final line, committed on its own as the live session does.
void BM_SaveTranscriptSegment(benchmark::State& state) {
  BenchCore core;
  const auto call_id = core.invoke("create_call", {{"companyId", 1}, {"mode", "sales"}})->at("id").get<std::int64_t>();
  const std::string text = "Could you tell me whether the premium plan covers weekend support as well?";
  std::vector<double> micros;
  std::int64_t ms = 0;
  for (auto _ : state) {
    // The arguments are built before the clock starts. Timestamps advance by 750 per line, giving
    // 750, 1500 and so on.
    Json args = {{"callId", call_id}, {"speaker", "Customer"}, {"timestampMs", ms += 750},
                 {"text", text},      {"captureLatencyMs", 180}, {"processingLatencyMs", 40}};
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(core.invoke("save_transcript_segment", std::move(args)));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  report_percentiles(state, micros);
}
// The fixed count makes each run end with the same number of added rows and leaves 20 samples
// above the p99 one.
BENCHMARK(BM_SaveTranscriptSegment)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The call history view's list with a long history.
void BM_ListAllCalls(benchmark::State& state) {
  BenchCore core;
  const auto calls = state.range(0);
  // A temporary table is visible only to the connection that made it, so the later exec calls must
  // reach the same handle.
  core.exec("CREATE TEMP TABLE n(i INTEGER)");
  core.exec(("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(calls) +
             ") INSERT INTO n SELECT i FROM c")
                .c_str());
  // Row 13 gets 2026-02-14T13:13:00.000102947. Days stop at 28 so that every month is valid, and
  // start times do not follow insertion order.
  core.exec(
      "BEGIN; INSERT INTO calls(company_id, started_at, mode, outcome, ended_at, subject, contact_name, "
      "phone_number, location, source_app) SELECT 1, printf('2026-%02d-%02dT%02d:%02d:00.%09d+00:00', 1 + i % 12, "
      "1 + i % 28, i % 24, i % 60, i * 7919 % 1000000000), 'sales', 'won', NULL, 'Billing question about invoice ' "
      "|| i, 'Contact ' || i, '+1 555 0100', 'Springfield', 'Meet' FROM n; COMMIT;");
  core.exec("UPDATE calls SET ended_at = started_at");
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Reply reply = core.invoke("list_all_calls", Json::object());
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    // A short list would look fast, so the count is checked, after the duration has been recorded.
    if (reply->size() != static_cast<std::size_t>(calls)) state.SkipWithError("wrong number of calls");
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_ListAllCalls)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmarind


