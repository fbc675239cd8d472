#include "platform/external_link.hpp"

namespace velmarind {

bool is_external_link(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

}  // namespace velmarind
