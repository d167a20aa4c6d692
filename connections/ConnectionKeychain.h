#pragma once

#include <optional>
#include <string>

namespace skerro {

// Connection passwords in the Secret Service, one item per profile: service text plus the profile's
// id (upper-case UUID text) as account. Passwords of earlier versions live under the legacy service;
// they are read and deleted, never written.
inline constexpr const char* connectionKeychainService = "skerro-duvane.connection";
inline constexpr const char* legacyConnectionKeychainService = "com.ostrel.SkerroDuvane.connection";

// The password, or none (missing, unreadable or not UTF-8). Never fails.
std::optional<std::string> readKeychainPassword(const std::string& account,
                                                const std::string& service = connectionKeychainService);
// Writes under the current service; the label "Skerro Duvane – <account>" is set when the item is
// made. Throws DuvaneError::general with the store's message.
void saveKeychainPassword(const std::string& password, const std::string& account);
// Deletes under the current and the legacy service; never fails.
void deleteKeychainPassword(const std::string& account);
// The saved password: the current service first, else the legacy one, which is then copied to the
// current service (a failed copy is ignored).
std::optional<std::string> migratedKeychainPassword(const std::string& account);
// False when passwords are only kept for this run (no Secret Service answered).
bool keychainIsPersistent();

}  // namespace skerro
