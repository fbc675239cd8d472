#include "platform/keyring.hpp"

// The item-path calls give locked and unlocked search results apart; they
// have been part of libsecret's interface since 0.7 but are still marked
// unstable in its header.
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <memory>
#include <set>
#include <string>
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

// libsecret's own prompt code, once the call is cancelled, asks the service to
// dismiss the prompt and waits for the answer (up to the D-Bus time-out) and
// then for the prompt's Completed signal, which a stuck service never sends.
// This proxy runs prompts itself: a cancelled call sends Dismiss without
// waiting for anything and ends at once, as a cancelled plain call does.
struct VelmarindSecretService {
  SecretService parent;
};
struct VelmarindSecretServiceClass {
  SecretServiceClass parent_class;
};
G_DEFINE_TYPE(VelmarindSecretService, velmarind_secret_service, SECRET_TYPE_SERVICE)

constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

// One prompt being waited for; the task's data. Everything runs in the
// task's main context.
struct PromptWait {
  GDBusConnection* bus = nullptr;
  std::string owner;  // the service's unique name, or its well-known one when unknown
  bool owner_known = false;
  std::string path;
  GVariantType* return_type = nullptr;
  GCancellable* prompt_call = nullptr;  // ends our own Prompt call once done
  GSource* cancelled = nullptr;
  guint completed_signal = 0;
  guint owner_watch = 0;
  bool done = false;

  ~PromptWait() {
    if (return_type) g_variant_type_free(return_type);
    g_object_unref(prompt_call);
    g_object_unref(bus);
  }
};

PromptWait* wait_of(GTask* task) { return static_cast<PromptWait*>(g_task_get_task_data(task)); }

// Stops listening; false when the prompt was already finished.
bool finish_prompt(GTask* task) {
  PromptWait* wait = wait_of(task);
  if (wait->done) return false;
  wait->done = true;
  if (wait->completed_signal) g_dbus_connection_signal_unsubscribe(wait->bus, wait->completed_signal);
  if (wait->owner_watch) g_bus_unwatch_name(wait->owner_watch);
  if (wait->cancelled) {
    g_source_destroy(wait->cancelled);
    g_source_unref(wait->cancelled);
  }
  wait->completed_signal = 0;
  wait->owner_watch = 0;
  wait->cancelled = nullptr;
  g_cancellable_cancel(wait->prompt_call);
  return true;
}

// The prompt's result, when it has the type the caller expects (none otherwise).
void on_prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
  GTask* task = G_TASK(data);
  if (!finish_prompt(task)) return;
  GVariant* result = nullptr;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
    gboolean dismissed = FALSE;
    g_variant_get(parameters, "(bv)", &dismissed, &result);
    const GVariantType* expected = wait_of(task)->return_type;
    if (expected && !g_variant_is_of_type(result, expected)) g_clear_pointer(&result, g_variant_unref);
  }
  g_task_return_pointer(task, result, result ? reinterpret_cast<GDestroyNotify>(g_variant_unref) : nullptr);
}

// The service left the bus: the prompt is gone with it.
void on_prompt_owner_vanished(GDBusConnection*, const gchar*, gpointer data) {
  GTask* task = G_TASK(data);
  if (finish_prompt(task)) g_task_return_pointer(task, nullptr, nullptr);
}

void on_prompt_shown(GObject* source, GAsyncResult* result, gpointer data) {
  GTask* task = G_TASK(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  if (error && finish_prompt(task)) {
    g_task_return_error(task, error);
  } else if (error) {
    g_error_free(error);
  }
  g_object_unref(task);
}

gboolean on_prompt_cancelled(GCancellable* cancellable, gpointer data) {
  GTask* task = G_TASK(data);
  PromptWait* wait = wait_of(task);
  if (!finish_prompt(task)) return G_SOURCE_REMOVE;
  // No callback: sent without asking for an answer. Flushed so that it leaves
  // before the program does.
  g_dbus_connection_call(wait->bus, wait->owner.c_str(), wait->path.c_str(), kPromptInterface, "Dismiss",
                         g_variant_new("()"), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  g_dbus_connection_flush_sync(wait->bus, nullptr, nullptr);
  GError* error = nullptr;
  g_cancellable_set_error_if_cancelled(cancellable, &error);
  g_task_return_error(task, error);
  return G_SOURCE_REMOVE;
}

void run_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                      GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(self, nullptr, callback, user_data);
  auto* wait = new PromptWait;
  GDBusProxy* proxy = G_DBUS_PROXY(prompt);
  wait->bus = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
  gchar* owner = g_dbus_proxy_get_name_owner(proxy);
  wait->owner_known = owner != nullptr;
  wait->owner = owner ? owner : g_dbus_proxy_get_name(proxy);
  g_free(owner);
  wait->path = g_dbus_proxy_get_object_path(proxy);
  wait->return_type = return_type ? g_variant_type_copy(return_type) : nullptr;
  wait->prompt_call = g_cancellable_new();
  g_task_set_task_data(task, wait, [](gpointer w) { delete static_cast<PromptWait*>(w); });

  wait->completed_signal = g_dbus_connection_signal_subscribe(
      wait->bus, wait->owner_known ? wait->owner.c_str() : nullptr, kPromptInterface, "Completed", wait->path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed, g_object_ref(task), g_object_unref);
  wait->owner_watch = g_bus_watch_name_on_connection(wait->bus, wait->owner.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     nullptr, on_prompt_owner_vanished, g_object_ref(task),
                                                     g_object_unref);
  if (cancellable) {
    wait->cancelled = g_cancellable_source_new(cancellable);
    g_source_set_callback(wait->cancelled, G_SOURCE_FUNC(on_prompt_cancelled), g_object_ref(task), g_object_unref);
    g_source_attach(wait->cancelled, g_task_get_context(task));
  }
  g_dbus_connection_call(wait->bus, wait->owner.c_str(), wait->path.c_str(), kPromptInterface, "Prompt",
                         g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, wait->prompt_call,
                         on_prompt_shown, g_object_ref(task));
  g_object_unref(task);
}

GVariant* finish_prompt_async(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GVariant* run_prompt_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                          const GVariantType* return_type, GError** error) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GAsyncResult* result = nullptr;
  auto keep = [](GObject*, GAsyncResult* r, gpointer out) {
    *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(r));
  };
  run_prompt_async(self, prompt, return_type, cancellable, keep, &result);
  while (!result) g_main_context_iteration(context, TRUE);
  GVariant* value = finish_prompt_async(self, result, error);
  g_object_unref(result);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return value;
}

void velmarind_secret_service_class_init(VelmarindSecretServiceClass* klass) {
  klass->parent_class.prompt_sync = run_prompt_sync;
  klass->parent_class.prompt_async = run_prompt_async;
  klass->parent_class.prompt_finish = finish_prompt_async;
}

void velmarind_secret_service_init(VelmarindSecretService*) {}

Result<ServicePtr> connect(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_open_sync(velmarind_secret_service_get_type(), nullptr, SECRET_SERVICE_NONE,
                                                    cancellable, &error);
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
