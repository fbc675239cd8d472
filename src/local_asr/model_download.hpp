#pragma once
// Download and installation of the on-device model: the command's body, its
// worker thread and the download-and-install procedure, with the install
// status event they report through.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_asr/model_unpack.hpp"

namespace velmarind {

class AppHandle;

inline constexpr const char* kInstallStatusEvent = "local-asr-install-status";
inline constexpr std::string_view kModelDownloadingText = "Downloading the local English backup model\u2026";
inline constexpr std::string_view kModelReadyText = "Local English backup is ready.";
inline constexpr const char* kModelDownloadThreadName = "parlivo-model-download";

inline constexpr std::size_t MODEL_DOWNLOAD_CHUNK_SIZE = 65536;
inline constexpr std::uint64_t MODEL_DOWNLOAD_SIZE_LIMIT = 1'000'000'000;
// A transfer that delivers less than a byte a second for this long is given up.
inline constexpr std::chrono::seconds kModelDownloadStallTime{60};

// Keys in name order; percent left out (never null) when absent.
Json install_status_payload(std::string_view state, std::string_view message, std::optional<int> percent);

// The declared length from the raw header value: white space around it
// removed, then an optional "+" and decimal digits only. Anything else (a
// control or non-ASCII byte included) or a value above 64 bits gives 0.
std::uint64_t parse_content_length(std::optional<std::string_view> header_value);

// downloaded * 100 / expected, remainder dropped, at most 100; expected > 0.
int download_percent(std::uint64_t downloaded, std::uint64_t expected);

// Schemes a redirect may lead to: https only, plus http when the first
// address is itself http (a loopback test server); never a downgrade.
std::string model_redirect_protocols(std::string_view first_url);

// The files beside the model folder.
struct ModelPaths {
  std::filesystem::path model;    // models/<name>
  std::filesystem::path models;   // its parent
  std::filesystem::path archive;  // models/<name>.tar.bz2.part
  std::filesystem::path staging;  // models/<name>.installing
};
ModelPaths model_paths(const std::filesystem::path& model_folder);

// Loads a staged model away from this process; the error is a short reason.
using ModelVerifier = std::function<Status(const std::filesystem::path& folder)>;

struct ModelInstallOptions {
  std::uint64_t download_limit = MODEL_DOWNLOAD_SIZE_LIMIT;
  std::chrono::seconds stall_time = kModelDownloadStallTime;
  std::uint64_t file_limit = kModelFileSizeLimit;
  std::uint64_t unpacked_limit = kModelUnpackedSizeLimit;
  // Empty: run_model_check with model_check_program (when empty, the
  // program beside this executable).
  ModelVerifier verify;
  std::filesystem::path model_check_program;
  // Polled throughout (between hashed chunks too) until the new model replaces
  // the earlier one; true ends the run with an error and the earlier model kept.
  std::function<bool()> cancelled;
};

// The whole download and install on the calling thread. Emits the
// "downloading" events and the closing "ready" one; the error is the text
// for the user.
Status download_and_install_model(const AppHandle& app, const ModelInstallOptions& options = {});

// The body of the command of that name: an installed model whose files are
// unchanged since they were verified is answered with a "ready" event at once;
// otherwise the worker thread starts (it first hashes a present model whose
// files need it, and answers "ready" without downloading when they match),
// unless one already runs (then nothing starts and its events answer this request).
Status download_local_asr_model(const AppHandle& app, const ModelInstallOptions& options = {});

// Asks a running worker to stop and waits until it has ended and released
// everything it used; returns at once when none runs. Called before the
// objects behind the application handle are destroyed.
void stop_model_download();

}  // namespace velmarind
