/*
 * Keeps passwords behind one interface in two ways: as items of the desktop's Secret Service,
 * found by service and account, or in a map that ends with the process. The shared store is chosen
 * under a mutex on first use, by trying the Secret Service and falling back to the map, and then
 * stays until it is replaced. Secret Service reads and removals swallow their errors, while a
 * failed save throws, so the caller learns that the password was not kept.
 */
#include "platform/SecretStore.h"

#include <map>
#include <mutex>
#include <utility>

#include <libsecret/secret.h>

#include "platform/Localizer.h"

namespace skerro {

namespace {

// Lookups match the schema name as well as both attributes, so changing any of these strings makes
// items saved earlier unfindable. The null name ends the attribute list.
const SecretSchema& connectionSchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.skerroduvane.Password";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

// Takes over `error` and frees it, which is why the message is copied first. The fallback serves a
// call that failed without setting an error.
std::string takeMessage(GError* error, std::string fallback) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : std::move(fallback);
    if (error != nullptr) g_error_free(error);
    return message;
}

class SecretServiceStore final : public SecretStore {
public:
    // Takes over the caller's reference, which the destructor drops.
    explicit SecretServiceStore(SecretService* service) : service_(service) {}
    ~SecretServiceStore() override { g_object_unref(service_); }

    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(&connectionSchema(), nullptr, &error, "service", service.c_str(),
                                                    "account", account.c_str(), nullptr);
        if (error != nullptr) g_error_free(error);
        if (secret == nullptr) return std::nullopt;
        std::optional<std::string> result;
        // The -1 checks up to the terminating null. Bytes that are not UTF-8 leave the result
        // empty, and the secret is still freed below.
        if (g_utf8_validate(secret, -1, nullptr)) result = std::string(secret);
        // Unlike g_free, this wipes the password from memory before releasing it.
        secret_password_free(secret);
        return result;
    }

    void save(const std::string& service, const std::string& account, const std::string& label,
              const std::string& secret) override {
        // An existing item only gets its password changed: its label stays as it was made.
        if (SecretItem* item = findItem(service, account)) {
            SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
            GError* error = nullptr;
            const bool saved = secret_item_set_secret_sync(item, value, nullptr, &error);
            secret_value_unref(value);
            g_object_unref(item);
            // Value and item are already released here, so the throw leaks neither.
            if (!saved) throw SecretStoreError(takeMessage(error, localized("The secret could not be saved.")));
            return;
        }
        GError* error = nullptr;
        // Also reached when the search itself failed, as findItem returns null for that too;
        // libsecret then updates an item with the same attributes instead of adding a second.
        if (!secret_password_store_sync(&connectionSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                        nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                                        nullptr))
            throw SecretStoreError(takeMessage(error, localized("The secret could not be saved.")));
    }

    void remove(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        secret_password_clear_sync(&connectionSchema(), nullptr, &error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        if (error != nullptr) g_error_free(error);
    }

    bool isPersistent() const override { return true; }

private:
    // Returns a new reference that the caller must drop, or null when nothing matches or the
    // search fails.
    SecretItem* findItem(const std::string& service, const std::string& account) {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        // The table has no destroy functions and only borrows these pointers, so both strings must
        // outlive the search.
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
        GError* error = nullptr;
        // Without SECRET_SEARCH_ALL at most one match comes back.
        GList* items = secret_service_search_sync(service_, &connectionSchema(), attributes, SECRET_SEARCH_UNLOCK,
                                                  nullptr, &error);
        g_hash_table_unref(attributes);
        if (error != nullptr) g_error_free(error);
        SecretItem* found = nullptr;
        // Our own reference must be taken before the list is freed, since that drops the list's.
        if (items != nullptr) found = SECRET_ITEM(g_object_ref(items->data));
        g_list_free_full(items, g_object_unref);
        return found;
    }

    SecretService* service_;
};

class MemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        auto found = secrets_.find({service, account});
        if (found == secrets_.end()) return std::nullopt;
        return found->second;
    }
    void save(const std::string& service, const std::string& account, const std::string&,
              const std::string& secret) override {
        std::lock_guard lock(mutex_);
        secrets_[{service, account}] = secret;
    }
    void remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        secrets_.erase({service, account});
    }
    bool isPersistent() const override { return false; }

private:
    std::mutex mutex_;
    // A pair as key keeps ("a", "bc") and ("ab", "c") apart, which joined strings would not.
    std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

// Guards choosing and replacing the store, not the calls made on it afterwards.
std::mutex sharedMutex;
std::unique_ptr<SecretStore>& sharedStore() {
    static std::unique_ptr<SecretStore> store;
    return store;
}

}  // namespace

std::unique_ptr<SecretStore> SecretStore::makeSecretServiceStore() {
    GError* error = nullptr;
    // Opening the session here makes an unusable service show at once, while `shared` can still
    // fall back to memory.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) {
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    return std::make_unique<SecretServiceStore>(service);
}

std::unique_ptr<SecretStore> SecretStore::makeMemoryStore() { return std::make_unique<MemorySecretStore>(); }

SecretStore& SecretStore::shared() {
    std::lock_guard lock(sharedMutex);
    std::unique_ptr<SecretStore>& store = sharedStore();
    if (!store) {
        store = makeSecretServiceStore();
        if (!store) store = makeMemoryStore();
    }
    return *store;
}

// Destroys the previous store, so references from earlier `shared` calls must no longer be used.
void SecretStore::setShared(std::unique_ptr<SecretStore> store) {
    std::lock_guard lock(sharedMutex);
    sharedStore() = std::move(store);
}

}  // namespace skerro
