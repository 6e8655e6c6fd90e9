// The stored session when a Secret Service answers but refuses to store (a private D-Bus session
// whose keyring has no unlocked collection, started by session_env.sh locked).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "records/errors.h"
#include "service/session.h"

namespace {

TEST(LockedSession, RefusedStoreFailsAndLeavesNoSessionAnywhere) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through session_env.sh";
    try {
        lumo::LumoAPI::remember(std::string(64, 'c'));
        FAIL() << "a locked keyring stored the session";
    } catch (const lumo::Failure& failure) {
        EXPECT_STREQ(failure.what(), "无法保存会话，请检查钥匙串权限。");
    }
    EXPECT_EQ(lumo::LumoAPI::token(), std::nullopt);
    struct stat info {};
    std::string file = std::string(std::getenv("XDG_CONFIG_HOME")) + "/orvik-lumo/session";
    EXPECT_NE(::stat(file.c_str(), &info), 0) << "the session went to a plain file";
    EXPECT_NO_THROW(lumo::LumoAPI::forget());
}

}  // namespace
