// Build step: embeds the packaged configuration, the application icon and the
// built front end (each file gzipped) into one blob plus a generated table.
// Outputs are rewritten only when their content changes, so an unchanged
// front end does not relink the program.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gtk/packaged_config.hpp"

namespace fs = std::filesystem;
using velmarind::Json;

namespace {

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "generate-context: %s\n", text.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ignored;
  if (fs::exists(path, ignored) && read_file(path) == content) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) fail("cannot write " + path.string());
}

std::string gzip(const std::string& data) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  std::string out;
  std::vector<char> buffer(64 * 1024);
  std::size_t consumed = 0;
  for (;;) {
    gsize read = 0, written = 0;
    GError* error = nullptr;
    GConverterResult result = g_converter_convert(
        G_CONVERTER(compressor), data.data() + consumed, data.size() - consumed, buffer.data(), buffer.size(),
        G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    if (result == G_CONVERTER_ERROR) fail(std::string("gzip: ") + error->message);
    consumed += read;
    out.append(buffer.data(), written);
    if (result == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(compressor);
  return out;
}

// Exact types by extension; the web view refuses module scripts served as anything else.
std::string mime_type_of(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},        {".htm", "text/html"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},           {".json", "application/json"},
      {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},        {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},      {".woff", "font/woff"},         {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},           {".wasm", "application/wasm"},
      {".txt", "text/plain"},        {".wav", "audio/wav"},          {".mp3", "audio/mpeg"},
  };
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Entry {
  std::string path, mime;
  std::size_t offset, size, raw_size;
};

const char* kNotBuiltPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Parlivo AI</title></head>"
    "<body><p>The front end is not part of this build. Run <code>make build</code>.</p></body></html>";

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* key : {"--config", "--icon", "--dist", "--source", "--blob", "--symbol"}) {
    if (!options.count(key)) fail(std::string("missing ") + key);
  }

  std::string config_text = read_file(options["--config"]);
  Json document = Json::parse(config_text, nullptr, false);
  if (document.is_discarded()) fail(options["--config"] + " is not valid JSON");
  if (auto config = velmarind::parse_packaged_config(document); !config) fail(config.error());
  std::string icon = read_file(options["--icon"]);
  if (icon.size() < 8 || icon.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) fail(options["--icon"] + " is not a PNG");

  std::string blob = config_text + icon;
  std::vector<Entry> entries;
  fs::path dist = options["--dist"];
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::exists(dist / "index.html", ec)) {
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
      if (item.is_regular_file()) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
  } else {
    std::fprintf(stderr, "generate-context: %s has no index.html; embedding a notice page\n", dist.c_str());
  }
  auto add = [&](const std::string& path, const std::string& mime, const std::string& raw) {
    std::string packed = gzip(raw);
    entries.push_back({path, mime, blob.size(), packed.size(), raw.size()});
    blob += packed;
  };
  for (const fs::path& file : files) {
    add("/" + fs::relative(file, dist).generic_string(), mime_type_of(file), read_file(file));
  }
  if (files.empty()) add("/index.html", "text/html", kNotBuiltPage);

  fs::path blob_path = fs::absolute(options["--blob"]);
  std::string symbol = options["--symbol"];
  std::ostringstream src;
  std::string asm_path;
  for (char c : blob_path.string()) {
    if (c == '"' || c == '\\') asm_path += '\\';
    asm_path += c;
  }
  std::string asm_text = ".section .rodata\n.balign 16\n.global " + symbol + "\n" + symbol + ":\n.incbin \"" +
                         asm_path + "\"\n.byte 0\n.previous\n";
  src << "// Generated by generate_context; do not edit.\n"
      << "#include \"platform/gtk/embedded_context.hpp\"\n\n"
      << "asm(" << c_string(asm_text) << ");\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace velmarind {\nnamespace {\n"
      << "// " << blob.size() << " bytes in the blob\n"
      << "const EmbeddedAsset kAssets[] = {\n";
  for (const Entry& e : entries) {
    src << "    {" << c_string(e.path) << ", " << c_string(e.mime) << ", " << e.offset << ", " << e.size << ", "
        << e.raw_size << "},\n";
  }
  src << "};\n}  // namespace\n\n"
      << "const EmbeddedContext& embedded_context() {\n"
      << "  static const EmbeddedContext context{" << symbol << ", 0, " << config_text.size() << ", "
      << config_text.size() << ", " << icon.size() << ", kAssets, " << entries.size() << "};\n"
      << "  return context;\n}\n\n}  // namespace velmarind\n";

  write_if_changed(blob_path, blob);
  write_if_changed(options["--source"], src.str());
  return 0;
}
