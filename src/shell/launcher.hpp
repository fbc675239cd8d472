#pragma once
// Opens an address with the user's default handler (browser, mail program).
#include <string>

#include "common/result.hpp"

namespace velmarind {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the handler and does not wait for it. The error is the system's text.
  virtual Status open_uri(const std::string& uri) = 0;
};

// The checks of open_external_url: trimmed address, "https://" prefix, no
// unsafe character. The value is the address to open; the error the refusal.
Result<std::string> check_external_url(const std::string& url);

}  // namespace velmarind
