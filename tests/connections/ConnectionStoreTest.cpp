/*
 * Checks how connection profiles and their passwords are kept: the profiles as one JSON array
 * under a single defaults key, the passwords apart from them in a SecretStore under the profile's
 * id. The profile tests need no surroundings, and the fixture gives the store tests a memory
 * secret store and a defaults file of their own. The last two tests use a private session bus, one
 * with a keyring and one without. The one without starts this program again and makes its real
 * checks in that child.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "ConnectionTestServers.h"
#include "connections/ConnectionKeychain.h"
#include "connections/ConnectionStore.h"
#include "core/DuvaneError.h"
#include "core/ProcessRunner.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/MissingFixture.h"
#include "support/TestEnvironment.h"

namespace skerro {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The shared secret store is global to the process, so it is replaced before a test and dropped
// afterwards; no password reaches the next test.
class ConnectionStoreTest : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::setShared(SecretStore::makeMemoryStore()); }
    void TearDown() override { SecretStore::setShared(nullptr); }
    // The random part of the path gives every test an empty file. Declared before the store, which
    // is constructed from it.
    UserDefaults defaults{test::sandboxRoot() / ("store-" + Uuid::random().uuidString()) / "store.json"};
    ConnectionStore store{defaults, "connections.v1"};
};

TEST(ConnectionProfileTest, DecodesOptionalFieldsAndRefusesUnknownKinds) {
    const std::string id = Uuid::random().uuidString();
    // Holds every required field but no braces, so each case can append its own fields before
    // closing the object.
    const std::string base =
        R"("id":")" + id +
        R"(","name":"n","kind":"sftp","host":"h","user":"u","remotePath":"","keyFile":"","timeout":20)";
    // A field the program does not know is ignored, and the two optional ones may be missing; the
    // port then falls back to 22 for SFTP.
    ConnectionProfile profile = nlohmann::json::parse("{" + base + ",\"extra\":1}").get<ConnectionProfile>();
    EXPECT_FALSE(profile.port);
    EXPECT_FALSE(profile.authenticationMode);
    EXPECT_EQ(profile.effectivePort(), 22);
    profile =
        nlohmann::json::parse("{" + base + R"(,"port":null,"authenticationMode":"agent"})").get<ConnectionProfile>();
    EXPECT_EQ(profile.authenticationMode, ConnectionProfile::AuthenticationMode::agent);
    // An unknown mode, an unknown kind and a missing keyFile. Each refuses the whole profile, so
    // no default is silently put in place of a value that was not understood.
    for (const std::string& bad :
         {"{" + base + R"(,"authenticationMode":"magic"})",
          R"({"id":")" + id +
              R"(","name":"n","kind":"nfs","host":"h","user":"u","remotePath":"","keyFile":"","timeout":20})",
          R"({"id":")" + id + R"(","name":"n","kind":"sftp","host":"h","user":"u","remotePath":"","timeout":20})"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<ConnectionProfile>(), nlohmann::json::exception) << bad;
    // Encoding leaves absent fields out and round-trips.
    profile.port = 2222;
    const nlohmann::json encoded = profile;
    EXPECT_EQ(encoded.at("id"), id);
    EXPECT_EQ(encoded.get<ConnectionProfile>(), profile);
    profile.authenticationMode.reset();
    EXPECT_FALSE(nlohmann::json(profile).contains("authenticationMode"));
}

TEST(ConnectionProfileTest, MountURLsOfSharesOnly) {
    struct Case {
        ConnectionProfile::Kind kind;
        std::optional<int> port;
        std::string user;
        std::string path;
        std::optional<std::string> url;
    };
    using K = ConnectionProfile::Kind;
    // A port equal to the kind's default is left out, so 443 disappears for WebDAV while 8443
    // stays. A path gets exactly one leading slash whether or not it was written with one, the
    // space in "bo b" becomes %20, and SFTP has no mount address.
    for (const Case& c : std::initializer_list<Case>{
             {K::webdav, 443, "ann", "docs", "https://ann@nas.local/docs"},
             {K::webdav, 8443, "", "", "https://nas.local:8443"},
             {K::smb, std::nullopt, "", "/share", "smb://nas.local/share"},
             {K::afp, 548, "bo b", "", "afp://bo%20b@nas.local"},
             {K::sftp, std::nullopt, "ann", "/x", std::nullopt},
         }) {
        ConnectionProfile profile;
        profile.kind = c.kind;
        profile.host = "nas.local";
        profile.port = c.port;
        profile.user = c.user;
        profile.remotePath = c.path;
        EXPECT_EQ(profile.mountURL(), c.url) << rawValue(c.kind) << " " << c.path;
    }
    ConnectionProfile empty;
    EXPECT_EQ(remoteRootURL(empty), "/");
}

TEST_F(ConnectionStoreTest, UpsertReplacesInPlaceAppendsAndHandlesPasswords) {
    ConnectionProfile a, b;
    a.name = "a";
    b.name = "b";
    store.upsert(a, std::nullopt);
    store.upsert(b, std::string("secret"));
    a.host = "changed";
    // The changed host goes into the existing entry: there are still two profiles and this one is
    // still first.
    store.upsert(a, std::nullopt);
    std::vector<ConnectionProfile> loaded = store.load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], a);
    EXPECT_EQ(readKeychainPassword(b.id.uuidString()), "secret");
    store.upsert(b, std::nullopt);
    EXPECT_EQ(readKeychainPassword(b.id.uuidString()), "secret") << "no password leaves the saved one";
    // An empty password deletes the saved one, unlike nullopt, which leaves it alone. Callers must
    // keep the two apart.
    store.upsert(b, std::string());
    EXPECT_FALSE(readKeychainPassword(b.id.uuidString()));
    // Saved again first, so that the removal below has a password to take away with the profile.
    store.upsert(b, std::string("again"));
    store.remove(b);
    EXPECT_EQ(store.load().size(), 1u);
    EXPECT_FALSE(readKeychainPassword(b.id.uuidString()));
    // The stored value is the JSON array as data.
    ASSERT_TRUE(defaults.data("connections.v1"));
}

TEST_F(ConnectionStoreTest, UnreadableDataIsKeptAsideNotOverwritten) {
    // Valid JSON with an unknown kind, so it is the decoding of the profile that fails and not the
    // parsing.
    const std::string broken = R"([{"id":"X","kind":"nfs"}])";
    defaults.setData("connections.v1", bytes(broken));
    EXPECT_TRUE(store.load().empty());
    EXPECT_TRUE(store.takeUnreadableNotice());
    EXPECT_FALSE(store.takeUnreadableNotice()) << "said once";
    ConnectionProfile added;
    // This write replaces the unreadable value under the main key. The old bytes must by then lie
    // under the backup key, unchanged, or they would be lost.
    store.upsert(added, std::nullopt);
    EXPECT_EQ(store.load().size(), 1u);
    EXPECT_EQ(defaults.data(ConnectionStore::unreadableBackupKey), bytes(broken));
}

TEST_F(ConnectionStoreTest, LegacyPasswordIsMigratedAndDeletedWithTheCurrentOne) {
    // Only the old service has the password at first. Asking through the migration returns it and
    // also stores it under the current service, where the plain read then finds it.
    SecretStore::shared().save(legacyConnectionKeychainService, "ACC", "old", "old-pw");
    EXPECT_EQ(migratedKeychainPassword("ACC"), "old-pw");
    EXPECT_EQ(readKeychainPassword("ACC"), "old-pw");
    // Has to clear both services; an entry left in the old one would come back with the next
    // migration.
    deleteKeychainPassword("ACC");
    EXPECT_FALSE(readKeychainPassword("ACC"));
    EXPECT_FALSE(readKeychainPassword("ACC", legacyConnectionKeychainService));
    // Deleting an account that has no password is not an error.
    deleteKeychainPassword("nothing-there");
}

// The Secret Service of a real gnome-keyring on a private session bus.
TEST(SecretServiceStoreTest, SavesReadsUpdatesAndDeletesThroughTheKeyring) {
    if (std::getenv("SKERRO_SECRET_CHILD") != nullptr) GTEST_SKIP() << "child run";
    test::PrivateSessionBus bus(true);
    if (!bus.keyringReady())
        SKERRO_SKIP_WITHOUT_FIXTURE("gnome-keyring", "gnome-keyring-daemon did not start on the private bus");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // Made after the bus address is set, so that it talks to the private keyring and not to the
    // user's own.
    std::unique_ptr<SecretStore> store = SecretStore::makeSecretServiceStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->isPersistent());
    EXPECT_FALSE(store->read(connectionKeychainService, "A1"));
    store->save(connectionKeychainService, "A1", "Skerro Duvane \u2013 A1", "first");
    EXPECT_EQ(store->read(connectionKeychainService, "A1"), "first");
    // Service and account identify an entry. A different label therefore updates the same entry
    // and does not add a second.
    store->save(connectionKeychainService, "A1", "another label", "second");
    EXPECT_EQ(store->read(connectionKeychainService, "A1"), "second");
    EXPECT_FALSE(store->read(legacyConnectionKeychainService, "A1")) << "services are kept apart";
    store->remove(connectionKeychainService, "A1");
    EXPECT_FALSE(store->read(connectionKeychainService, "A1"));
    store->remove(connectionKeychainService, "A1");
}

// Without a Secret Service on the bus the shared store keeps passwords in memory only. Runs in a
// fresh copy of this program, so no earlier bus connection of this process is reused.
TEST(SecretServiceStoreTest, WithoutSecretServiceFallsBackToMemory) {
    // The child's branch. The variable tells it apart from the parent, which would otherwise start
    // children without end.
    if (std::getenv("SKERRO_SECRET_CHILD") != nullptr) {
        // Drops any store already chosen, so the next use has to pick one under the child's
        // environment.
        SecretStore::setShared(nullptr);
        EXPECT_FALSE(SecretStore::makeSecretServiceStore());
        EXPECT_FALSE(keychainIsPersistent());
        saveKeychainPassword("pw", "ACC");
        EXPECT_EQ(readKeychainPassword("ACC"), "pw");
        return;
    }
    test::PrivateSessionBus bus(false);
    // The filter limits the child to this one test. Its exit status is non-zero when an
    // expectation fails there, so checking for 0 brings the result back, and its output explains a
    // failure.
    const ProcessRunner::Output output = ProcessRunner::run(
        std::filesystem::read_symlink("/proc/self/exe").string(),
        {"--gtest_filter=SecretServiceStoreTest.WithoutSecretServiceFallsBackToMemory"}, std::nullopt,
        {{"SKERRO_SECRET_CHILD", "1"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, std::nullopt, 60.0);
    EXPECT_EQ(output.status, 0) << output.stdoutText();
}

}  // namespace
}  // namespace skerro
