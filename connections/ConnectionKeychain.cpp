/*
 * Reads, writes and moves connection passwords through the shared secret store, looking under a
 * current and a legacy service name. Reading and deleting swallow store errors, whereas saving
 * reports them, so a caller learns when a password was not kept.
 */
#include "connections/ConnectionKeychain.h"

#include "core/DuvaneError.h"
#include "platform/SecretStore.h"

namespace skerro {

std::optional<std::string> readKeychainPassword(const std::string& account, const std::string& service) {
    try {
        return SecretStore::shared().read(service, account);
    } catch (...) {
        return std::nullopt;
    }
}

void saveKeychainPassword(const std::string& password, const std::string& account) {
    try {
        // Only the store's own error type is translated; other exceptions pass through unchanged.
        SecretStore::shared().save(connectionKeychainService, account, "Skerro Duvane \u2013 " + account, password);
    } catch (const SecretStoreError& error) {
        throw DuvaneError::general(error.what());
    }
}

void deleteKeychainPassword(const std::string& account) {
    try {
        SecretStore::shared().remove(connectionKeychainService, account);
        SecretStore::shared().remove(legacyConnectionKeychainService, account);
    } catch (...) {
    }
}

std::optional<std::string> migratedKeychainPassword(const std::string& account) {
    // A stored empty password still counts as found and ends the search.
    if (std::optional<std::string> current = readKeychainPassword(account)) return current;
    std::optional<std::string> legacy = readKeychainPassword(account, legacyConnectionKeychainService);
    if (legacy) {
        try {
            saveKeychainPassword(*legacy, account);
        } catch (const DuvaneError&) {
        }
    }
    // The legacy item is left in place, so after a failed copy the next call finds it and tries
    // again.
    return legacy;
}

bool keychainIsPersistent() { return SecretStore::shared().isPersistent(); }

}  // namespace skerro
