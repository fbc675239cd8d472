#include "local_asr/model_download.hpp"

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/system.hpp"
#include "local_asr/model_check.hpp"
#include "local_asr/model_files.hpp"
#include "local_asr/model_folder.hpp"
#include "platform/http_client.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {
namespace fs = std::filesystem;

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> first_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers)
    if (equals_ignoring_ascii_case(header.name, name)) return std::string_view(header.value);
  return std::nullopt;
}

void emit_status(const AppHandle& app, std::string_view state, std::string_view message, std::optional<int> percent) {
  // Nobody listening changes nothing about the download.
  (void)app.events().emit(kInstallStatusEvent, install_status_payload(state, message, percent), EventTarget::kAll);
}

bool is_cancelled(const ModelInstallOptions& options) { return options.cancelled && options.cancelled(); }

constexpr const char* kDownloadCancelledText = "Model download was interrupted: the download was cancelled";

// Steps of the download stage from the request on: the response body goes to
// the archive file, which ends flushed and closed.
Status fetch_archive(const AppHandle& app, const ModelPaths& paths, const ModelInstallOptions& options) {
  if (!app.http) return Error{"Could not download the local English model: no HTTP client is available"};
  HttpRequest request;
  request.url = app.config().model_archive_url;
  // libcurl sends no User-Agent of its own; some download hosts refuse requests without one.
  request.headers.push_back({"User-Agent", "velmarind"});
  request.timeout = std::chrono::milliseconds(0);
  request.connect_timeout = std::chrono::seconds(30);
  request.max_redirects = 4;
  request.redirect_protocols = model_redirect_protocols(request.url);
  request.low_speed_bytes = 1;
  request.low_speed_time = options.stall_time;
  request.body_block_bytes = MODEL_DOWNLOAD_CHUNK_SIZE;
  request.cancelled = options.cancelled;

  std::optional<std::string> failure;  // set by the handler; ends the stage
  bool head_accepted = false;
  std::uint64_t expected = 0;
  std::uint64_t downloaded = 0;
  UniqueFd file;

  HttpResponseHandler handler;
  handler.on_headers = [&](const std::vector<HttpHeader>& headers) {
    expected = parse_content_length(first_header(headers, "Content-Length"));
  };
  handler.on_response = [&](long status, std::optional<std::uint64_t>) {
    if (status >= 400) return false;
    auto created = open_file(paths.archive, O_WRONLY | O_CREAT | O_TRUNC);
    if (!created) {
      failure = "Could not create the model download file: " + created.error();
      return false;
    }
    file = std::move(created).value();
    head_accepted = true;
    return true;
  };
  handler.on_body = [&](std::string_view block) {
    downloaded += block.size();
    if (downloaded > options.download_limit) {
      failure = "The model download exceeded the expected size and was stopped.";
      return false;
    }
    if (auto written = write_all(file.get(), block); !written) {
      failure = "Could not save the model download: " + written.error();
      return false;
    }
    if (expected != 0) emit_status(app, "downloading", kModelDownloadingText, download_percent(downloaded, expected));
    return true;
  };

  HttpOutcome outcome = app.http->send(request, handler);
  if (failure) return Error{*failure};
  const std::string& answered = outcome.url.empty() ? request.url : outcome.url;
  if (!head_accepted) {
    if (outcome.status >= 400) {
      std::string text = answered + ": status code " + std::to_string(outcome.status);
      if (outcome.redirects > 0) text += " (redirected from " + request.url + ")";
      return Error{"Could not download the local English model: " + text};
    }
    return Error{"Could not download the local English model: " + answered + ": " + outcome.error};
  }
  if (outcome.failed()) {
    return Error{"Model download was interrupted: " +
                 (outcome.cut_short ? std::string("response body closed before all bytes were read") : outcome.error)};
  }
  if (is_cancelled(options)) return Error{kDownloadCancelledText};
  if (auto synced = sync_file(file.get()); !synced)
    return Error{"Could not finish saving the model download: " + synced.error()};
  if (auto closed = file.close(); !closed) return Error{"Could not finish saving the model download: " + closed.error()};
  return {};
}

// The install stage: unpack into staging, check, verify, then swap into place.
Status install_archive(const AppHandle& app, const ModelPaths& paths, const ModelInstallOptions& options) {
  std::error_code ec;
  fs::create_directories(paths.staging, ec);
  if (ec) return Error{"Could not prepare model files: " + os_error_text(ec.value())};

  UnpackLimits limits;
  limits.file_bytes = options.file_limit;
  limits.total_bytes = options.unpacked_limit;
  limits.cancelled = options.cancelled;
  if (auto unpacked = unpack_model_archive(paths.archive, paths.staging, limits); !unpacked) return unpacked;

  auto missing = missing_model_files(paths.staging);
  if (!missing.empty()) {
    std::string text = "The model download is incomplete (missing ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (i > 0) text += ", ";
      text += missing[i];
    }
    return Error{text + ")."};
  }

  // Verified before the old model is touched, so a bad archive costs nothing.
  Status verified = options.verify ? options.verify(paths.staging) : [&] {
    ModelCheckOptions check;
    if (!options.model_check_program.empty()) check.program = options.model_check_program;
    check.cancelled = options.cancelled;
    return run_model_check(paths.staging, check);
  }();
  if (!verified) return Error{"Could not verify the local model: " + verified.error()};
  // Until the exchange below a cancel leaves the earlier model as it was; after it
  // the install completes.
  if (auto recorded = write_model_record(paths.staging, options.cancelled); !recorded) {
    return is_cancelled(options) ? Error{kDownloadCancelledText} : recorded;
  }
  if (is_cancelled(options)) return Error{kDownloadCancelledText};
  auto record = open_file(paths.staging / kModelRecordFileName, O_RDONLY);
  if (!record) return Error{"Could not write the model record: " + record.error()};
  if (auto synced = sync_file(record->get()); !synced) return Error{"Could not write the model record: " + synced.error()};
  if (is_cancelled(options)) return Error{kDownloadCancelledText};
  if (auto synced = sync_folder(paths.staging); !synced) return Error{"Could not prepare model files: " + synced.error()};
  if (is_cancelled(options)) return Error{kDownloadCancelledText};

  // Exchanged in one step where there is an earlier model, so that a crash at
  // any moment leaves one whole model in place; the earlier one is then removed.
  if (::renameat2(AT_FDCWD, paths.staging.c_str(), AT_FDCWD, paths.model.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(paths.staging, ec);
  } else {
    fs::remove_all(paths.model, ec);  // a missing folder is fine; what resists shows in the rename
    fs::rename(paths.staging, paths.model, ec);
    if (ec) return Error{"Could not finish installing the local model: " + os_error_text(ec.value())};
  }
  if (auto synced = sync_folder(paths.models); !synced)
    return Error{"Could not finish installing the local model: " + synced.error()};
  fs::remove(paths.archive, ec);
  emit_status(app, "ready", kModelReadyText, 100);
  return {};
}

// At most one worker at a time, and a way for shutdown to stop it and wait.
class DownloadGate {
 public:
  bool try_begin() {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    running_ = true;
    cancel_ = false;
    return true;
  }
  void end() {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    ended_.notify_all();
  }
  bool cancel_requested() const { return cancel_.load(); }
  void cancel_and_wait() {
    std::unique_lock lock(mutex_);
    if (!running_) return;
    cancel_ = true;
    ended_.wait(lock, [this] { return !running_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;
  std::atomic<bool> cancel_{false};
};

// Never destroyed: a worker may still be finishing while static objects are torn down.
DownloadGate& download_gate() {
  static auto* gate = new DownloadGate;
  return *gate;
}

// `check_installed`: the model present needs hashing to tell whether it is the
// verified one; that is done here, off the event loop, before any download.
void model_download_thread(std::unique_ptr<AppHandle> app, ModelInstallOptions options, bool check_installed) {
  set_current_thread_name(kModelDownloadThreadName);
  try {
    if (check_installed) {
      auto folder = local_model_dir(*app);
      if (folder && model_matches_record(*folder, options.cancelled)) {
        emit_status(*app, "ready", kModelReadyText, std::nullopt);
        return;
      }
      if (is_cancelled(options)) return;  // the program is closing
    }
    Status done = download_and_install_model(*app, options);
    if (!done) emit_status(*app, "error", done.error(), std::nullopt);
  } catch (const std::exception& e) {
    emit_status(*app, "error", std::string("The local model download failed: ") + e.what(), std::nullopt);
  } catch (...) {
    emit_status(*app, "error", "The local model download failed.", std::nullopt);
  }
}

}  // namespace

Json install_status_payload(std::string_view state, std::string_view message, std::optional<int> percent) {
  Json payload = Json::object();
  payload["message"] = message;
  if (percent) payload["percent"] = *percent;
  payload["state"] = state;
  return payload;
}

std::uint64_t parse_content_length(std::optional<std::string_view> header) {
  if (!header) return 0;
  std::string_view digits = *header;
  for (char c : digits)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return 0;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

int download_percent(std::uint64_t downloaded, std::uint64_t expected) {
  const std::uint64_t percent = downloaded * 100 / expected;
  return static_cast<int>(percent > 100 ? 100 : percent);
}

std::string model_redirect_protocols(std::string_view first_url) {
  if (first_url.size() >= 7 && equals_ignoring_ascii_case(first_url.substr(0, 7), "http://")) return "http,https";
  return "https";
}

ModelPaths model_paths(const fs::path& model_folder) {
  ModelPaths paths;
  paths.model = model_folder;
  paths.models = model_folder.parent_path();
  paths.archive = model_folder;
  paths.archive += ".tar.bz2.part";
  paths.staging = model_folder;
  paths.staging += ".installing";
  return paths;
}

Status download_and_install_model(const AppHandle& app, const ModelInstallOptions& options) {
  auto folder = local_model_dir(app);
  if (!folder) return std::move(folder).take_error();
  const ModelPaths paths = model_paths(*folder);
  std::error_code ec;
  fs::create_directories(paths.models, ec);
  if (ec) return Error{"Could not prepare model storage: " + os_error_text(ec.value())};
  fs::remove(paths.archive, ec);
  fs::remove_all(paths.staging, ec);
  emit_status(app, "downloading", kModelDownloadingText, 0);
  if (auto fetched = fetch_archive(app, paths, options); !fetched) return fetched;
  if (is_cancelled(options)) return Error{kDownloadCancelledText};
  return install_archive(app, paths, options);
}

Status download_local_asr_model(const AppHandle& app, const ModelInstallOptions& options) {
  auto installed = local_asr_model_installed(app);
  if (!installed) return std::move(installed).take_error();
  bool check_installed = false;
  if (*installed) {
    // Present but not what an install verified (copied by hand, changed on
    // disk): the engine refuses such files, so a download must stay possible.
    // Only the quick check runs here; files that need hashing go to the worker.
    auto folder = local_model_dir(app);
    auto check = folder ? check_model_record(*folder, /*may_hash=*/false) : ModelRecordCheck::kNotVerified;
    if (check == ModelRecordCheck::kVerified) {
      emit_status(app, "ready", kModelReadyText, std::nullopt);
      return {};
    }
    check_installed = check == ModelRecordCheck::kNeedsHashing;
  }
  DownloadGate& gate = download_gate();
  if (!gate.try_begin()) return {};
  try {
    ModelInstallOptions worker_options = options;
    worker_options.cancelled = [&gate, outer = options.cancelled] {
      return gate.cancel_requested() || (outer && outer());
    };
    auto handle = std::make_unique<AppHandle>(app);
    std::thread worker([handle = std::move(handle), worker_options = std::move(worker_options), &gate,
                        check_installed]() mutable {
      model_download_thread(std::move(handle), std::move(worker_options), check_installed);
      // Last: once the gate opens, shutdown may destroy what the handle referred to.
      gate.end();
    });
    worker.detach();
  } catch (const std::system_error& e) {
    gate.end();
    return Error{"Could not start the local model download: " + os_error_text(e.code().value())};
  } catch (...) {
    // No worker started: a gate left closed would turn every later request away.
    gate.end();
    throw;
  }
  return {};
}

void stop_model_download() { download_gate().cancel_and_wait(); }

}  // namespace velmarind
