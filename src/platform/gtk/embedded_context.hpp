#pragma once
// What the build embeds into each desktop executable: the packaged
// configuration, the application icon and the gzipped front-end files, all
// slices of one blob. Defined by the generated source of each executable.
#include <cstddef>
#include <string_view>

namespace velmarind {

struct EmbeddedAsset {
  const char* path;       // "/index.html"
  const char* mime_type;  // exact: modules must be served as JavaScript
  std::size_t offset;     // gzip member in the blob
  std::size_t size;
  std::size_t raw_size;   // inflated length
};

struct EmbeddedContext {
  const unsigned char* blob;
  std::size_t config_offset, config_size;  // app-config.json, as text
  std::size_t icon_offset, icon_size;      // PNG
  const EmbeddedAsset* assets;
  std::size_t asset_count;

  std::string_view slice(std::size_t offset, std::size_t size) const {
    return {reinterpret_cast<const char*>(blob) + offset, size};
  }
};

const EmbeddedContext& embedded_context();

}  // namespace velmarind
