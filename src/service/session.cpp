// The stored session. The token lives in the Secret Service (libsecret) as one item with the
// attributes service = the keychain service identifier and account = "lumo". Where no Secret
// Service answers on the session bus (no bus at all, or no provider of org.freedesktop.secrets),
// it lives in $XDG_CONFIG_HOME/orvik-lumo/session (or ~/.config/…): a 0600 file in a 0700
// folder, written through a temporary file and a rename, and ignored on reading unless both are
// owned by this user and closed to everybody else.
//
// The token is never printed, logged or put into an error message here.

#include "service/session.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "records/errors.h"
#include "service/sentences.h"

namespace lumo::LumoAPI {
namespace {

const char* const kAccount = "lumo";
const char* const kLabel = "Orvik Lumo session";
constexpr size_t kTokenLength = 64;
constexpr off_t kLargestStoredFile = 4096;

bool wellFormed(const std::string& token) {
    if (token.size() != kTokenLength) return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// --- the Secret Service -----------------------------------------------------------------------

const SecretSchema* schema() {
    static const SecretSchema shared = {LUMO_KEYCHAIN_SERVICE,
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &shared;
}

// The attributes that name the item; built once and only read afterwards.
GHashTable* attributes() {
    static GHashTable* const shared = [] {
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>("service"),
                            const_cast<char*>(LUMO_KEYCHAIN_SERVICE));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(kAccount));
        return table;
    }();
    return shared;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
};

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

GVariant* busCall(GDBusConnection* bus, const char* method, GVariant* arguments,
                  const char* replyType) {
    ErrorHolder failed;
    return g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failed.error);
}

// True when a Secret Service is running on the session bus or can be started by it.
bool secretServiceAnswers() {
    ErrorHolder failed;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failed.error));
    if (!bus || g_dbus_connection_is_closed(bus.get())) return false;
    const char* name = "org.freedesktop.secrets";

    std::unique_ptr<GVariant, VariantUnref> owned(
        busCall(bus.get(), "NameHasOwner", g_variant_new("(s)", name), "(b)"));
    if (!owned) return false;
    gboolean hasOwner = FALSE;
    g_variant_get(owned.get(), "(b)", &hasOwner);
    if (hasOwner) return true;

    std::unique_ptr<GVariant, VariantUnref> names(
        busCall(bus.get(), "ListActivatableNames", nullptr, "(as)"));
    if (!names) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    bool found = false;
    const gchar* each = nullptr;
    while (g_variant_iter_next(iter, "&s", &each)) {
        if (std::string(each) == name) found = true;
    }
    g_variant_iter_free(iter);
    return found;
}

std::optional<std::string> keyringRead() {
    ErrorHolder failed;
    gchar* secret = secret_password_lookupv_sync(schema(), attributes(), nullptr, &failed.error);
    if (secret == nullptr) return std::nullopt;
    std::optional<std::string> token;
    if (g_utf8_validate(secret, -1, nullptr)) token = std::string(secret);
    secret_password_free(secret);
    return token;
}

void keyringDelete() {
    ErrorHolder failed;
    secret_password_clearv_sync(schema(), attributes(), nullptr, &failed.error);
}

bool keyringStore(const std::string& token) {
    ErrorHolder failed;
    return secret_password_storev_sync(schema(), attributes(), SECRET_COLLECTION_DEFAULT, kLabel,
                                       token.c_str(), nullptr, &failed.error) != FALSE;
}

// --- the owner-only file ----------------------------------------------------------------------

std::optional<std::string> absoluteEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

// The folder that holds the file, or nothing when the user has no configuration folder.
std::optional<std::string> folder() {
    if (auto config = absoluteEnvironment("XDG_CONFIG_HOME")) return *config + "/orvik-lumo";
    std::optional<std::string> home = absoluteEnvironment("HOME");
    if (!home) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
            home = std::string(found->pw_dir);
        }
    }
    if (!home) return std::nullopt;
    return *home + "/.config/orvik-lumo";
}

bool privateFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool makeFolders(const std::string& path) {
    // Missing levels are made closed to others; levels that exist are left as they are.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return true;
}

std::optional<std::string> fileRead() {
    std::optional<std::string> dir = folder();
    if (!dir) return std::nullopt;
    struct stat info {};
    if (::lstat(dir->c_str(), &info) != 0 || !privateFolder(info)) return std::nullopt;

    std::string path = *dir + "/session";
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                  (info.st_mode & 077) == 0 && info.st_size <= kLargestStoredFile;
    if (usable) {
        char buffer[kLargestStoredFile + 1];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 &&
               bytes.size() <= static_cast<size_t>(kLargestStoredFile)) {
            bytes.append(buffer, static_cast<size_t>(got));
        }
        if (got < 0 || bytes.size() > static_cast<size_t>(kLargestStoredFile)) usable = false;
    }
    ::close(fd);
    if (!usable || bytes.empty() ||
        !g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
        return std::nullopt;
    }
    return bytes;
}

void fileDelete() {
    if (std::optional<std::string> dir = folder()) ::unlink((*dir + "/session").c_str());
}

bool fileStore(const std::string& token) {
    std::optional<std::string> dir = folder();
    if (!dir || !makeFolders(*dir)) return false;
    struct stat info {};
    if (::lstat(dir->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(dir->c_str(), 0700) != 0) return false;

    std::string temporary = *dir + "/.session.XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // made 0600
    if (fd < 0) return false;
    bool written = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; written && done < token.size();) {
        ssize_t put = ::write(fd, token.data() + done, token.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            written = false;
        else
            done += static_cast<size_t>(put);
    }
    written = written && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (written && ::rename(temporary.c_str(), (*dir + "/session").c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

std::optional<std::string> token() {
    if (secretServiceAnswers()) return keyringRead();
    return fileRead();
}

void remember(const std::string& token) {
    check(wellFormed(token), sentences::kNotASession);
    if (secretServiceAnswers()) {
        keyringDelete();
        fileDelete();  // a session never stays in a plain file once a keychain is there
        check(keyringStore(token), sentences::kCannotStoreSession);
        return;
    }
    fileDelete();
    check(fileStore(token), sentences::kCannotStoreSession);
}

void forget() {
    if (secretServiceAnswers()) keyringDelete();
    fileDelete();
}

}  // namespace lumo::LumoAPI
