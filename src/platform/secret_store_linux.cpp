// The Secret Service store through libsecret. Each call runs under a GCancellable that a timer
// thread fires when the bound runs out, so a locked keyring whose prompt nobody sees cannot hold
// a command forever.
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/secret_store.h"

namespace mireudam::platform {
namespace {

// DONT_MATCH_NAME makes lookups and removals go by the attributes alone, so an entry saved under
// another schema name is found too when service and account agree. The null name ends the
// attribute list.
const SecretSchema kSchema = {
    "kr.mireudam.app.ApiKey",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// Fires `cancellable` when `bound` passes before done() is called.
class CallTimer {
 public:
  // The thread starts here and sleeps until the bound passes or the destructor wakes it.
  // `cancellable` must outlive the timer, which is why callers declare it first.
  CallTimer(GCancellable* cancellable, std::chrono::milliseconds bound)
      : thread_([this, cancellable, bound] {
          std::unique_lock lock(mu_);
          // The predicate also covers a call that finished before this thread began to wait: done_
          // is then already true and nothing is cancelled.
          if (!done_cv_.wait_for(lock, bound, [this] { return done_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~CallTimer() {
    {
      // Set under the lock so that the change cannot fall between the thread's check and its
      // sleep, where the notification would be lost.
      std::lock_guard lock(mu_);
      done_ = true;
    }
    done_cv_.notify_all();
    // After the join no cancel can come any more, so the caller may release the cancellable.
    thread_.join();
  }
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable done_cv_;
  bool done_ = false;  // guarded by mu_
  // Declared last: members are built in this order, and the thread uses the three above as soon as
  // it runs.
  std::thread thread_;
};

struct Cancellable {
  Cancellable() : object(g_cancellable_new()) {}
  ~Cancellable() { g_object_unref(object); }
  Cancellable(const Cancellable&) = delete;
  Cancellable& operator=(const Cancellable&) = delete;
  GCancellable* object;
};

// Whether a session bus answers and something owns the Secret Service name.
bool service_present(GCancellable* cancellable) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // NameHasOwner is answered by the bus itself and does not start the service. The wait is at most
  // 2000 ms, or less when `cancellable` fires.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, cancellable, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // The "b" format writes a gboolean, which is wider than a C++ bool, so the type must stay.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Takes over `error` and frees it, so the caller must not use it afterwards; the text is copied
// first. The service is probed only now, after the failure, to choose between the two
// descriptions.
SecretStoreError describe(GError* error, GCancellable* probe) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  if (!service_present(probe)) {
    return SecretStoreError{
        "Couldn't access platform secure storage: 키링(Secret Service)에 연결하지 못했어요. "
        "gnome-keyring 같은 키링 프로그램이 켜져 있고 잠금이 풀려 있어야 해요. (" +
        text + ")"};
  }
  return SecretStoreError{"Platform secure storage failure: " + text};
}

// Each call copies its views into strings, because libsecret needs terminated text, and runs under
// its own cancellable and timer. The members are const, so calls from several threads share no
// changing state.
class KeyringSecretStore final : public SecretStore {
 public:
  KeyringSecretStore(std::string service, std::chrono::milliseconds bound)
      : service_(std::move(service)), bound_(bound) {}

  Result<std::optional<std::string>, SecretStoreError> read(std::string_view account) override {
    const std::string name(account);
    Cancellable cancellable;
    GError* error = nullptr;
    SecretValue* value = nullptr;
    {
      // The inner block ends the timer as soon as libsecret returns, so the bound covers the
      // keyring call and not the handling of its result.
      CallTimer timer(cancellable.object, bound_);
      value = secret_password_lookup_binary_sync(&kSchema, cancellable.object, &error, "service",
                                                 service_.c_str(), "account", name.c_str(),
                                                 nullptr);
    }
    if (error != nullptr) return fail(failure(error));
    // No value and no error means that the account has no entry.
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length, so zero bytes survive, and before the unref that may free the value's
    // memory.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }

  Result<void, SecretStoreError> write(std::string_view account, std::string_view secret,
                                       std::string_view label) override {
    const std::string name(account);
    const std::string password(secret);
    const std::string title(label);
    Cancellable cancellable;
    GError* error = nullptr;
    {
      CallTimer timer(cancellable.object, bound_);
      // An entry with the same service and account is replaced. The attribute pairs are variadic
      // and must end with nullptr.
      secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, title.c_str(),
                                 password.c_str(), cancellable.object, &error, "service",
                                 service_.c_str(), "account", name.c_str(), nullptr);
    }
    if (error != nullptr) return fail(failure(error));
    return {};
  }

  Result<void, SecretStoreError> remove(std::string_view account) override {
    const std::string name(account);
    Cancellable cancellable;
    GError* error = nullptr;
    {
      CallTimer timer(cancellable.object, bound_);
      // FALSE without an error: nothing matched, which counts as removed.
      secret_password_clear_sync(&kSchema, cancellable.object, &error, "service",
                                 service_.c_str(), "account", name.c_str(), nullptr);
    }
    if (error != nullptr) return fail(failure(error));
    return {};
  }

 private:
  // The probe gets a fresh cancellable: after a timeout the call's own is already cancelled and
  // would make the probe fail at once, reporting a running service as absent.
  SecretStoreError failure(GError* error) const {
    Cancellable probe;
    CallTimer timer(probe.object, bound_);
    return describe(error, probe.object);
  }

  const std::string service_;
  const std::chrono::milliseconds bound_;
};

}  // namespace

std::unique_ptr<SecretStore> keyring_secret_store(std::string service,
                                                  std::chrono::milliseconds bound) {
  return std::make_unique<KeyringSecretStore>(std::move(service), bound);
}

}  // namespace mireudam::platform
