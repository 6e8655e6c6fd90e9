// The stored session against a real Secret Service (gnome-keyring on a private D-Bus session,
// started by session_env.sh).

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "records/errors.h"
#include "service/session.h"

namespace {

const std::string kFirst(64, 'a');
// Uses all sixteen hexadecimal digits, so a check that left one out would refuse it.
const std::string kSecond = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The item as the Secret Service holds it, read without the code under test.
std::optional<std::string> storedItem() {
    // DONT_MATCH_NAME makes the lookup go by the service and account attributes alone, whatever
    // schema name the item was stored under. The entry with a null name ends the attribute list.
    static const SecretSchema schema = {"any",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* error = nullptr;
    // The attributes follow as name and value pairs closed by a null pointer. A null result means
    // either no match or an error, and both end up as nullopt.
    gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "service",
                                                LUMO_KEYCHAIN_SERVICE, "account", "lumo", nullptr);
    if (error != nullptr) g_error_free(error);
    if (secret == nullptr) return std::nullopt;
    std::string value = secret;
    // The text is copied first because this call wipes and frees the library's buffer.
    secret_password_free(secret);
    return value;
}

// Looks for the file that is used when no Secret Service answers. Without XDG_CONFIG_HOME it
// reports false and does not look under HOME.
bool fallbackFileExists() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config == nullptr) return false;
    struct stat info {};
    return ::stat((std::string(config) + "/orvik-lumo/session").c_str(), &info) == 0;
}

// The keyring outlives a single test, so the stored item is forgotten both before and after each
// one.
class KeyringSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so without a session bus no token is
        // stored.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "run through session_env.sh keyring";
        lumo::LumoAPI::forget();
    }
    void TearDown() override { lumo::LumoAPI::forget(); }
};

TEST_F(KeyringSession, RememberedTokenIsInTheKeyringAndReadBack) {
    lumo::LumoAPI::remember(kFirst);
    EXPECT_EQ(lumo::LumoAPI::token(), kFirst);
    // Reads the item past the session code: a token that was merely held in memory would satisfy
    // the check above but not this one.
    EXPECT_EQ(storedItem(), kFirst);
    EXPECT_FALSE(fallbackFileExists());
}

TEST_F(KeyringSession, SecondRememberReplacesTheFirst) {
    lumo::LumoAPI::remember(kFirst);
    lumo::LumoAPI::remember(kSecond);
    EXPECT_EQ(lumo::LumoAPI::token(), kSecond);
    // The independent lookup must give the new token too, so an old item left beside it cannot go
    // unnoticed if the service returns that one.
    EXPECT_EQ(storedItem(), kSecond);
}

TEST_F(KeyringSession, ForgetDeletesAndIsHarmlessWhenNothingIsStored) {
    lumo::LumoAPI::remember(kFirst);
    lumo::LumoAPI::forget();
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
    EXPECT_EQ(storedItem(), std::nullopt);
    // Nothing is stored any more, and forgetting again must still succeed quietly.
    EXPECT_NO_THROW(lumo::LumoAPI::forget());
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
}

TEST_F(KeyringSession, MalformedTokensAreRefusedAndTheStoredOneKept) {
    // A good token is stored first, so the last check can tell a refusal that changes nothing from
    // one that clears the session.
    lumo::LumoAPI::remember(kFirst);
    const std::string cases[] = {
        std::string(64, 'A'),         // uppercase hexadecimal
        std::string(63, 'a'),         // one short
        std::string(65, 'a'),         // one long
        std::string(63, 'a') + " ",   // a space
        std::string(64, 'a') + "\n",  // a trailing new line
        std::string(63, 'a') + "g",   // not hexadecimal
        "",
    };
    // The cases miss the accepted form by length or by a single kind of character. ADD_FAILURE
    // does not end the test, so one accepted token does not hide the results of the others.
    for (const std::string& token : cases) {
        try {
            lumo::LumoAPI::remember(token);
            ADD_FAILURE() << "accepted a token of " << token.size() << " characters";
        } catch (const lumo::Failure& failure) {
            // Every malformed token gives this same message, which differs from the one for a
            // store that fails.
            EXPECT_STREQ(failure.what(), "登录失败");
        }
    }
    EXPECT_EQ(lumo::LumoAPI::token(), kFirst);
}

TEST_F(KeyringSession, NonUtf8ItemReadsAsNothing) {
    // The attribute names match those of storedItem, which finds what remember stores, so the item
    // written here sits where token looks.
    static const SecretSchema schema = {"any",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* error = nullptr;
    // The explicit length and the binary content type let arbitrary bytes in; the simple password
    // calls work with text.
    SecretValue* value = secret_value_new("\xff\xfe", 2, "application/octet-stream");
    // The table is made without free functions and its keys and values are constants, so releasing
    // it later frees the table alone.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(LUMO_KEYCHAIN_SERVICE));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("lumo"));
    // Returns a reference that this test owns and gives back below once the item is stored.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(secret_service_store_sync(service, &schema, attributes, SECRET_COLLECTION_DEFAULT,
                                          "test", value, nullptr, &error));
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(service);
    // An item exists, yet its bytes are not text, so it must read as no session instead of causing
    // an exception.
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
}

}  // namespace
