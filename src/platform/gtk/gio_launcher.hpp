#pragma once
#include "shell/launcher.hpp"

namespace velmarind {

// Opens addresses with the desktop's default handler; no shell is involved.
class GioLauncher final : public Launcher {
 public:
  Status open_uri(const std::string& uri) override;
};

}  // namespace velmarind
