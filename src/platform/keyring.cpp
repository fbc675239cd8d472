#include "platform/keyring.hpp"

// The item-path calls give locked and unlocked search results apart; they
// have been part of libsecret's interface since 0.7 but are still marked
// unstable in its header.
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <memory>
#include <set>
#include <vector>

#include "common/utf8.hpp"

namespace velmarind {
namespace {

// Items are found by their target alone, as another program may have written
// the same target under a schema of its own.
const SecretSchema kAnyTargetSchema = {
    "com.halvyn.velmarind.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Items this program wrote carry its schema name as well.
const SecretSchema kOwnSchema = {
    "com.halvyn.velmarind.Credential",
    SECRET_SCHEMA_NONE,
    {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

// Takes ownership of a NULL-terminated path list.
std::vector<std::string> take_paths(gchar** paths) {
  std::vector<std::string> out;
  if (!paths) return out;
  for (gchar** p = paths; *p; ++p) out.emplace_back(*p);
  g_strfreev(paths);
  return out;
}

// Paths as the NULL-terminated array the item-path calls take.
std::vector<const gchar*> path_array(const std::vector<std::string>& paths) {
  std::vector<const gchar*> out;
  for (const auto& p : paths) out.push_back(p.c_str());
  out.push_back(nullptr);
  return out;
}

Error error_text(GError* raw) {
  ErrorPtr error(raw);
  if (!error) return Error{"The system keyring failed without saying why."};
  if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return Error{kKeyringLockedText};
  g_dbus_error_strip_remote_error(error.get());
  return Error{error->message};
}

AttributesPtr target_attributes(const std::string& target) {
  // The table borrows the strings; target outlives every call that uses it.
  AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  return attributes;
}

Result<ServicePtr> connect(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
  if (!service) return error_text(error);
  return ServicePtr(service);
}

struct Found {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
};

Result<Found> search(SecretService* service, const SecretSchema& schema, const std::string& target,
                     GCancellable* cancellable) {
  auto attributes = target_attributes(target);
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  GError* error = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(service, &schema, attributes.get(), cancellable, &unlocked, &locked,
                                                 &error)) {
    return error_text(error);
  }
  return Found{take_paths(unlocked), take_paths(locked)};
}

// Asks the Secret Service to unlock the items (on a desktop it shows its own
// unlock prompt). A dismissed prompt, or none that can be shown, leaves them
// locked without an error: that is reported as locked, never as "not found".
Result<std::vector<std::string>> unlock(SecretService* service, const std::vector<std::string>& locked,
                                        GCancellable* cancellable) {
  auto paths = path_array(locked);
  gchar** unlocked = nullptr;
  GError* error = nullptr;
  secret_service_unlock_dbus_paths_sync(service, paths.data(), cancellable, &unlocked, &error);
  if (error) {
    g_strfreev(unlocked);
    return error_text(error);
  }
  auto out = take_paths(unlocked);
  if (out.size() < locked.size()) return Error{kKeyringLockedText};
  return out;
}

Status delete_items(SecretService* service, const std::vector<std::string>& paths, GCancellable* cancellable) {
  for (const auto& path : paths) {
    GError* error = nullptr;
    if (!secret_service_delete_item_dbus_path_sync(service, path.c_str(), cancellable, &error)) return error_text(error);
  }
  return {};
}

}  // namespace

LinuxKeyring::LinuxKeyring() : cancellable_(g_cancellable_new()) {}

LinuxKeyring::~LinuxKeyring() { g_object_unref(cancellable_); }

void LinuxKeyring::cancel_all() { g_cancellable_cancel(cancellable_); }

Result<std::optional<std::string>> LinuxKeyring::read(const std::string& target) {
  auto service = connect(cancellable_);
  if (!service) return std::move(service).take_error();
  auto found = search(service->get(), kAnyTargetSchema, target, cancellable_);
  if (!found) return std::move(found).take_error();
  std::vector<std::string> readable = found->unlocked;
  if (readable.size() > 1) {
    // This program's own item first: another program's copy of the target
    // that a save could not remove must not shadow the key saved last.
    auto own = search(service->get(), kOwnSchema, target, cancellable_);
    if (!own) return std::move(own).take_error();
    if (!own->unlocked.empty()) readable = own->unlocked;
  }
  if (readable.empty()) {
    if (found->locked.empty()) return std::optional<std::string>{};
    auto unlocked = unlock(service->get(), found->locked, cancellable_);
    if (!unlocked) return std::move(unlocked).take_error();
    readable = std::move(unlocked).value();
  }
  GError* error = nullptr;
  ValuePtr value(
      secret_service_get_secret_for_dbus_path_sync(service->get(), readable.front().c_str(), cancellable_, &error));
  if (!value) {
    // Locked again between the search and the read.
    if (!error) return Error{kKeyringLockedText};
    return error_text(error);
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? length : 0));
}

Status LinuxKeyring::write(const std::string& target, std::string_view secret) {
  auto service = connect(cancellable_);
  if (!service) return std::move(service).take_error();
  auto attributes = target_attributes(target);
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* error = nullptr;
  // Replaces this program's earlier item of the target (same attributes) in
  // one step: a failure here leaves the earlier key as it was.
  if (!secret_service_store_sync(service->get(), &kOwnSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 target.c_str(), value.get(), cancellable_, &error)) {
    return error_text(error);
  }
  // The target is the credential's identity: items of the same target that
  // another program wrote go. Reads prefer ours, so the new key is what they
  // give even when this clean-up fails; the reply then says what is left.
  auto cleaned = [&]() -> Status {
    auto any = search(service->get(), kAnyTargetSchema, target, cancellable_);
    if (!any) return std::move(any).take_error();
    auto own = search(service->get(), kOwnSchema, target, cancellable_);
    if (!own) return std::move(own).take_error();
    std::set<std::string> mine(own->unlocked.begin(), own->unlocked.end());
    std::vector<std::string> foreign;
    for (const auto& path : any->unlocked)
      if (!mine.count(path)) foreign.push_back(path);
    return delete_items(service->get(), foreign, cancellable_);
  }();
  if (!cleaned) return Error{kForeignCopyKeptText + cleaned.error()};
  return {};
}

Status LinuxKeyring::remove(const std::string& target) {
  auto service = connect(cancellable_);
  if (!service) return std::move(service).take_error();
  auto found = search(service->get(), kAnyTargetSchema, target, cancellable_);
  if (!found) return std::move(found).take_error();
  std::vector<std::string> paths = found->unlocked;
  if (!found->locked.empty()) {
    // Deleting nothing while the key stays would be a false success.
    auto unlocked = unlock(service->get(), found->locked, cancellable_);
    if (!unlocked) return std::move(unlocked).take_error();
    paths.insert(paths.end(), unlocked->begin(), unlocked->end());
  }
  return delete_items(service->get(), paths, cancellable_);
}

Result<std::optional<std::string>> MemoryKeyring::read(const std::string& target) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure()) return *failure;
  auto it = secrets_.find(target);
  if (it == secrets_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Status MemoryKeyring::write(const std::string& target, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure()) return *failure;
  secrets_[target] = std::string(secret);
  return {};
}

Status MemoryKeyring::remove(const std::string& target) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure()) return *failure;
  secrets_.erase(target);
  return {};
}

void MemoryKeyring::fail_next(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

int MemoryKeyring::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<Error> MemoryKeyring::take_failure() {
  ++calls_;
  if (!failure_) return std::nullopt;
  Error error{std::move(*failure_)};
  failure_.reset();
  return error;
}

namespace {
Error no_keyring() { return Error{"No system keyring is available."}; }
}  // namespace

Result<std::optional<std::string>> read_credential(Keyring* keyring, const std::string& target) {
  if (!keyring) return no_keyring();
  auto stored = keyring->read(target);
  if (!stored) return std::move(stored).take_error();
  if (*stored && !is_valid_utf8(**stored)) return Error{"The saved API key is not valid UTF-8."};
  return stored;
}

Status write_credential(Keyring* keyring, const std::string& key_target, const std::string& key) {
  if (key.empty()) return Error{"Enter an API key before saving it."};
  if (key.size() > kMaxCredentialBytes) return Error{"The API key is longer than the system keyring allows."};
  if (!keyring) return no_keyring();
  return keyring->write(key_target, key);
}

Status delete_credential(Keyring* keyring, const std::string& target) {
  if (!keyring) return no_keyring();
  return keyring->remove(target);
}

}  // namespace velmarind
