#pragma once
// The tray icon and its menu ("show", "hide", "exit").
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"

typedef struct _AppIndicator AppIndicator;

namespace velmarind {

class Tray {
 public:
  using ItemHandler = std::function<void(const std::string& item_id)>;

  // icon_png is written to icon_folder, where the tray host reads it by name.
  static Result<std::unique_ptr<Tray>> create(const std::string& identifier, const std::string& product_name,
                                              std::string_view icon_png, const std::filesystem::path& icon_folder,
                                              ItemHandler on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  Tray() = default;
  AppIndicator* indicator_ = nullptr;
  ItemHandler on_item_;
};

}  // namespace velmarind
