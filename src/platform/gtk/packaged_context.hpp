#pragma once
// The packaged application context: the parsed configuration and the index of
// the embedded front-end files. Built once at start-up, immutable afterwards.
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/gtk/embedded_context.hpp"
#include "platform/gtk/packaged_config.hpp"

namespace velmarind {

struct PackagedContext {
  PackagedConfig config;
  std::map<std::string, const EmbeddedAsset*, std::less<>> assets;  // by path, "/index.html"
  std::string_view icon_png;
  const EmbeddedContext* embedded = nullptr;

  const WindowDefinition* window(std::string_view label) const;
};

Result<PackagedContext> build_packaged_context(const EmbeddedContext& embedded);

// The start-up step that builds the context on a thread with an 8 MiB stack
// and waits for it. Ends the process (status 101) when the thread cannot be
// made or the construction fails.
PackagedContext build_packaged_context_on_large_stack(const EmbeddedContext& embedded);

}  // namespace velmarind
