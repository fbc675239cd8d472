#pragma once
// Service keys in the user's keyring, one secret per target name.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

typedef struct _GCancellable GCancellable;

namespace velmarind {

// A store of secrets keyed by target name. Secrets are bytes, kept exactly.
// Implementations keep no state of their own that outlives a call, so a
// change made outside the program is seen by the next read; calls may come
// from any thread.
class Keyring {
 public:
  virtual ~Keyring() = default;

  // The stored bytes, or nullopt when nothing is stored under the target.
  virtual Result<std::optional<std::string>> read(const std::string& target) = 0;
  // Creates or replaces the secret of the target. A failed write leaves the
  // earlier secret as it was.
  virtual Status write(const std::string& target, std::string_view secret) = 0;
  // Removes the target's secret; nothing stored counts as success.
  virtual Status remove(const std::string& target) = 0;
};

// The Secret Service (GNOME Keyring, KWallet, KeePassXC) over D-Bus. Never
// stores anywhere else: when no Secret Service answers, calls fail.
class LinuxKeyring final : public Keyring {
 public:
  LinuxKeyring();
  ~LinuxKeyring() override;
  LinuxKeyring(const LinuxKeyring&) = delete;
  LinuxKeyring& operator=(const LinuxKeyring&) = delete;

  Result<std::optional<std::string>> read(const std::string& target) override;
  Status write(const std::string& target, std::string_view secret) override;
  Status remove(const std::string& target) override;

  // Ends every call waiting on the Secret Service (a stalled one, or an
  // unlock prompt) and fails every later one at once: the program is closing.
  void cancel_all();

 private:
  GCancellable* cancellable_;
};

// In memory, for tests; fail_next makes the next call fail with that text.
class MemoryKeyring final : public Keyring {
 public:
  Result<std::optional<std::string>> read(const std::string& target) override;
  Status write(const std::string& target, std::string_view secret) override;
  Status remove(const std::string& target) override;

  void fail_next(std::string text);
  int calls() const;

 private:
  std::optional<Error> take_failure();

  mutable std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
  std::optional<std::string> failure_;
  int calls_ = 0;
};

// Reported when a new key was stored but an item of the same target that
// another program wrote could not be removed; reads give the new key.
inline constexpr const char* kForeignCopyKeptText =
    "The key was saved, but an older copy written by another program could not be removed from the system keyring: ";

// Reported when the keyring holds the target but stays locked.
inline constexpr const char* kKeyringLockedText = "The system keyring is locked.";

// The two credential targets; both begin with the application identifier.
inline constexpr const char* kApiKeyTarget = "com.halvyn.velmarind/Parlivo AI API key";
inline constexpr const char* kDeepgramKeyTarget = "com.halvyn.velmarind/Parlivo AI Deepgram key";

// Largest key accepted, in bytes of UTF-8.
inline constexpr std::size_t kMaxCredentialBytes = 2560;

// The credential routines of the key commands. A null keyring (a build
// without one) fails every call with a text.
Result<std::optional<std::string>> read_credential(Keyring* keyring, const std::string& target);
Status write_credential(Keyring* keyring, const std::string& target, const std::string& key);
Status delete_credential(Keyring* keyring, const std::string& target);

}  // namespace velmarind
