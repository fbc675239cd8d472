#pragma once
// Loading an unverified model can end the loading process (the recognizer
// library exits or crashes on some malformed files), so a staged model is
// loaded once by a separate program before it is installed.
#include <chrono>
#include <filesystem>
#include <functional>

#include "common/result.hpp"

namespace velmarind {

inline constexpr const char* kModelCheckProgramName = "velmarind-model-check";

// Exit statuses of the check program.
inline constexpr int kModelCheckPassed = 0;
inline constexpr int kModelCheckUsage = 2;
inline constexpr int kModelCheckRefused = 3;

// The check program installed beside the running executable.
std::filesystem::path default_model_check_program();

struct ModelCheckOptions {
  std::filesystem::path program = default_model_check_program();
  // A check still running after this is killed and counts as failed.
  std::chrono::milliseconds time_limit{std::chrono::minutes(5)};
  // Polled while the check runs; true kills it.
  std::function<bool()> cancelled;
};

// Runs the program on the folder with no input and its output discarded. The
// error is a short reason: refused, ended by a signal, could not start.
Status run_model_check(const std::filesystem::path& folder, const ModelCheckOptions& options);

}  // namespace velmarind
