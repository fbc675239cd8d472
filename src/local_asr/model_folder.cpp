#include "local_asr/model_folder.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "common/json.hpp"
#include "common/sha256.hpp"
#include "common/system.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {

Result<std::filesystem::path> local_model_dir(const AppHandle& app) {
  auto data = app.data_folder();
  if (!data) return Error{"Could not find Parlivo's data folder: " + data.error()};
  return *data / "models" / kLocalModelName;
}

bool model_file_present(const std::filesystem::path& folder, std::string_view name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / name, ec);
}

std::string_view next_missing_model_file(ModelFileCursor& cursor, const std::filesystem::path& folder) {
  while (cursor != REQUIRED_MODEL_FILES.end()) {
    std::string_view name = *cursor++;
    if (!model_file_present(folder, name)) return name;
  }
  return {};
}

std::vector<std::string_view> missing_model_files(const std::filesystem::path& folder) {
  ModelFileCursor cursor = REQUIRED_MODEL_FILES.begin();
  std::string_view first = next_missing_model_file(cursor, folder);
  if (first.empty()) return {};
  std::vector<std::string_view> missing;
  missing.reserve(REQUIRED_MODEL_FILES.size());
  missing.push_back(first);
  for (auto name = next_missing_model_file(cursor, folder); !name.empty(); name = next_missing_model_file(cursor, folder)) {
    missing.push_back(name);
  }
  return missing;
}

Result<bool> local_asr_model_installed(const AppHandle& app) {
  auto folder = local_model_dir(app);
  if (!folder) return std::move(folder).take_error();
  ModelFileCursor cursor = REQUIRED_MODEL_FILES.begin();
  return next_missing_model_file(cursor, *folder).empty();
}

Status write_model_record(const std::filesystem::path& folder) {
  Json files = Json::array();
  for (std::string_view name : REQUIRED_MODEL_FILES) {
    auto digest = sha256_file(folder / name);
    if (!digest) return Error{"Could not read " + std::string(name) + ": " + digest.error()};
    files.push_back(Json{{"name", name}, {"size", digest->size}, {"sha256", digest->sha256}});
  }
  Json record = Json{{"files", std::move(files)}};
  // Written under another name first so a torn write never reads as a record.
  auto target = folder / kModelRecordFileName;
  auto partial = target;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << to_json_text(record) << '\n';
    out.flush();
    if (!out) return Error{"Could not write the model record: " + os_error_text(errno ? errno : EIO)};
  }
  std::error_code ec;
  std::filesystem::rename(partial, target, ec);
  if (ec) return Error{"Could not write the model record: " + os_error_text(ec.value())};
  return {};
}

bool model_matches_record(const std::filesystem::path& folder) {
  std::ifstream in(folder / kModelRecordFileName, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed.ok || !parsed.value.is_object()) return false;
  auto files = parsed.value.find("files");
  if (files == parsed.value.end() || !files->is_array()) return false;
  for (std::string_view name : REQUIRED_MODEL_FILES) {
    const Json* entry = nullptr;
    for (const auto& candidate : *files) {
      auto entry_name = candidate.find("name");
      if (entry_name != candidate.end() && entry_name->is_string() && entry_name->get<std::string>() == name) {
        entry = &candidate;
      }
    }
    if (!entry) return false;
    auto size = entry->find("size");
    auto sha = entry->find("sha256");
    if (size == entry->end() || !size->is_number_unsigned() || sha == entry->end() || !sha->is_string()) return false;
    // The size is compared first so a swapped file is usually caught without hashing it.
    std::error_code ec;
    auto actual_size = std::filesystem::file_size(folder / name, ec);
    if (ec || actual_size != size->get<std::uint64_t>()) return false;
    auto digest = sha256_file(folder / name);
    if (!digest || digest->size != actual_size || digest->sha256 != sha->get<std::string>()) return false;
  }
  return true;
}

}  // namespace velmarind
