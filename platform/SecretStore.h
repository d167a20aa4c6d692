#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace skerro {

// A refused save; the text is what the secret store said.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Passwords kept by the desktop's Secret Service (libsecret over D-Bus), one item per service and
// account. Where no Secret Service answers, passwords are kept in memory for this run only, never in
// a file; `isPersistent()` then says so.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The password of the item, or none when there is none, it cannot be read or is not UTF-8.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Creates the item with `label`, or changes only the password of an existing one. Throws SecretStoreError.
    virtual void save(const std::string& service, const std::string& account, const std::string& label,
                      const std::string& secret) = 0;
    // Deleting what is not there is no error; failures are ignored.
    virtual void remove(const std::string& service, const std::string& account) = 0;
    virtual bool isPersistent() const = 0;

    // The store of this process: the Secret Service when one answers at first use, else memory.
    static SecretStore& shared();
    // Tests put their own store in place (nullptr goes back to choosing at next use).
    static void setShared(std::unique_ptr<SecretStore> store);

    // The Secret Service on the session bus, or nothing when none answers.
    static std::unique_ptr<SecretStore> makeSecretServiceStore();
    static std::unique_ptr<SecretStore> makeMemoryStore();
};

}  // namespace skerro
