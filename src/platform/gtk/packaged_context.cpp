/*
 * Builds the application context from data embedded in the program: it parses the configuration,
 * indexes the assets by path and checks that the required windows exist. The start-up entry point
 * runs this on a thread of its own, waits for it, and either hands the context over or ends the
 * process. The context holds pointers and views into the embedded data, which therefore has to
 * outlive it.
 */
#include "platform/gtk/packaged_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/system.hpp"

namespace velmarind {

// Returns the first match in configuration order, or null. The pointer refers to an element of
// config.windows, so it lasts no longer than that vector's contents.
const WindowDefinition* PackagedContext::window(std::string_view label) const {
  for (const auto& w : config.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

Result<PackagedContext> build_packaged_context(const EmbeddedContext& embedded) {
  // The last argument turns parse exceptions off, so malformed text gives a discarded value,
  // tested next.
  Json document = Json::parse(embedded.slice(embedded.config_offset, embedded.config_size), nullptr, false);
  if (document.is_discarded()) return Error{"the packaged configuration is not valid JSON"};
  auto config = parse_packaged_config(document);
  if (!config) return std::move(config).take_error();
  PackagedContext context;
  context.config = std::move(config).value();
  context.icon_png = embedded.slice(embedded.icon_offset, embedded.icon_size);
  context.embedded = &embedded;
  // emplace keeps the first entry if a path occurs twice.
  for (std::size_t i = 0; i < embedded.asset_count; ++i) context.assets.emplace(embedded.assets[i].path, &embedded.assets[i]);
  for (const char* label : {"main", "coach"}) {
    if (!context.window(label)) return Error{std::string("the packaged configuration has no window ") + label};
  }
  return context;
}

namespace {

struct BuildJob {
  const EmbeddedContext* embedded;
  std::optional<Result<PackagedContext>> result;
};

void* build_on_thread(void* data) {
  auto* job = static_cast<BuildJob*>(data);
  set_current_thread_name("packaged-context");
  try {
    // An exception must not leave a thread's start function, as that would terminate the process
    // without the message, so it is turned into an error result.
    job->result.emplace(build_packaged_context(*job->embedded));
  } catch (const std::exception& e) {
    job->result.emplace(Error{e.what()});
  }
  return nullptr;
}

[[noreturn]] void stop_abnormally(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

}  // namespace

PackagedContext build_packaged_context_on_large_stack(const EmbeddedContext& embedded) {
  BuildJob job{&embedded, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int failed = pthread_create(&thread, &attributes, build_on_thread, &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns the error number itself and does not report it through errno.
  if (failed) stop_abnormally("unable to create thread with 8MiB stack: " + os_error_text(failed));
  // The job lives on this stack frame, so the thread has to finish before the result is read and
  // the frame goes away.
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    stop_abnormally("the generated application context failed during its creation: " +
                    (job.result ? job.result->error() : std::string("no result")));
  }
  return std::move(*job.result).value();
}

}  // namespace velmarind
