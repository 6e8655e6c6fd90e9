// The single instance: its wire form, and real launches (instance_peer) — started together, as
// another user, against a blocked main thread, a server short of descriptors and slow writers.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

#include "app/instance.h"
#include "app/instance_wire.h"
#include "support/fixtures.h"
#include "support/users.h"
#include "hex.h"

using lumo::shell::Instance;
using lumo::shell::OpenRead;
using lumo::shell::openRequest;
using lumo::shell::readOpenRequest;
using lumo::testing::TempDir;
using namespace std::chrono_literals;

namespace {

// These tests serve and connect without a display: the socket is then "orvik-lumo" alone, for
// this program and every launch it starts.
const bool kWithoutDisplay = [] {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID"}) ::unsetenv(name);
    return true;
}();

const std::string kPeer = LUMO_INSTANCE_PEER;

using lumo::shell::test::hex;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names a serving peer printed, as bytes.
std::multiset<std::string> namesOf(const std::string& output) {
    std::multiset<std::string> names;
    for (const std::string& line : linesOf(output)) {
        if (line.rfind("name ", 0) != 0) continue;
        std::string bytes;
        for (size_t i = 5; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        names.insert(bytes);
    }
    return names;
}

// Reads the first line of a started peer without waiting for its end.
std::string firstLine(lumo::testing::Started& peer) {
    std::string line;
    char c;
    while (::read(peer.out, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server closed `fd` (end of file or reset) within `wait`.
bool closedByServer(int fd, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int left = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(
                   end - std::chrono::steady_clock::now()).count()));
        if (::poll(&entry, 1, left) <= 0) return false;
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        if (n > 0) return false;  // an answer is no drop
    }
}

bool isSocket(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class InstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_ = temp_.file("runtime");
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_RUNTIME_DIR", runtime_}, {"QT_QPA_PLATFORM", "offscreen"}};
    }
    lumo::testing::Started peer(std::vector<std::string> options,
                                const std::vector<std::string>& names) const {
        std::vector<std::string> argv{kPeer};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("--");
        argv.insert(argv.end(), names.begin(), names.end());
        return lumo::testing::start(argv, environment());
    }
    std::string socket() const { return runtime_ + "/orvik-lumo"; }

    TempDir temp_;
    std::string runtime_;
};

}  // namespace

TEST(InstanceWire, AnyNameRoundTripsWholeAndInPieces) {
    const std::vector<std::string> names{"/home/u/a.png", "/home/u/line\nbreak.mov",
                                         "/home/u/\xff\xfe latin1 \xe9.png", std::string(4096, 'x'),
                                         "/\r\n\n"};
    const std::string request = openRequest(names);
    OpenRead whole = readOpenRequest(request);
    ASSERT_EQ(whole.state, OpenRead::State::complete);
    EXPECT_EQ(whole.names, names);
    EXPECT_EQ(whole.used, request.size());
    // Every cut short of the end is incomplete, never wrong.
    for (size_t cut = 0; cut < request.size(); cut += 97) {
        EXPECT_EQ(readOpenRequest(std::string_view(request).substr(0, cut)).state,
                  OpenRead::State::incomplete)
            << cut;
    }
    // Names that can be no path are not sent.
    EXPECT_EQ(readOpenRequest(openRequest({"", std::string("a\0b", 3), std::string(4097, 'y'),
                                           "/ok"}))
                  .names,
              std::vector<std::string>{"/ok"});
}

TEST(InstanceWire, ImpossibleRequestsAreInvalidAtOnce) {
    const auto number = [](uint32_t value) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
        return out;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"too many names", number(1025)},
        {"an empty name", number(1) + number(0)},
        {"a name too long", number(1) + number(4097)},
        {"a NUL in a name", number(1) + number(3) + std::string("a\0b", 3)},
        {"a huge length", number(2) + number(1) + "a" + number(0xFFFFFFFF)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readOpenRequest(c.bytes).state, OpenRead::State::invalid) << c.what;
    // The old line form is not mistaken for a request.
    EXPECT_NE(readOpenRequest("/home/u/a.png\n\n").state, OpenRead::State::complete);
}

TEST_F(InstanceTest, LaunchesStartedTogetherEndWithOneServerHoldingEveryFile) {
    constexpr int kLaunches = 8;
    std::vector<lumo::testing::Started> launches;
    std::multiset<std::string> expected;
    for (int i = 0; i < kLaunches; ++i) {
        const std::string name = "/together/file-" + std::to_string(i) + ".mp4";
        expected.insert(name);
        launches.push_back(peer({"--expect", std::to_string(kLaunches), "--serve-ms", "60000"},
                                {name}));
    }
    int serving = 0, handed = 0;
    std::string server;
    for (auto& launch : launches) {
        int status = -1;
        const std::string output = lumo::testing::finish(launch, &status);
        EXPECT_EQ(status, 0) << output;
        const std::string first = linesOf(output).empty() ? "" : linesOf(output).front();
        if (first == "serving") {
            ++serving;
            server = output;
        } else if (first == "handed") {
            ++handed;
        } else {
            ADD_FAILURE() << "unexpected: " << output;
        }
    }
    EXPECT_EQ(serving, 1);
    EXPECT_EQ(handed, kLaunches - 1);
    EXPECT_EQ(namesOf(server), expected);
}

TEST_F(InstanceTest, NamesWithNewlinesAndForeignBytesArriveUnchanged) {
    auto server = peer({"--expect", "3"}, {"/own.png"});
    ASSERT_EQ(firstLine(server), "serving");
    const std::vector<std::string> odd{"/odd/two\nlines.png", "/odd/\xff\xfe.png"};
    auto later = peer({}, odd);
    EXPECT_EQ(lumo::testing::finish(later), "handed\n");
    const std::multiset<std::string> names = namesOf(lumo::testing::finish(server));
    EXPECT_EQ(names, (std::multiset<std::string>{"/own.png", "/odd/two\nlines.png", "/odd/\xff\xfe.png"}));
}

TEST_F(InstanceTest, ANameThatIsNotUtf8ReachesTheAppAsALinkToTheSameFile) {
    const std::string work = temp_.file("work");
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    const std::string odd = temp_.file("clip \xff\xfe.mp4"), plain = temp_.file("plain.mp4");
    lumo::testing::writeFile(odd, std::string("the odd one"));
    auto server = peer({"--expect", "3", "--alias", work}, {"/own.mp4"});
    ASSERT_EQ(firstLine(server), "serving");
    auto later = peer({}, {odd, plain});
    EXPECT_EQ(lumo::testing::finish(later), "handed\n");
    std::vector<std::string> files;
    for (const std::string& line : linesOf(lumo::testing::finish(server))) {
        if (line.rfind("file ", 0) != 0) continue;
        std::string bytes;
        for (size_t i = 5; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        files.push_back(bytes);
    }
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(files[1], plain);
    // The odd name: a link inside the working directory, shown with a replacement character,
    // that opens the very file.
    EXPECT_EQ(files[0].rfind(work + "/names/", 0), 0U) << files[0];
    EXPECT_NE(files[0].find("clip \xef\xbf\xbd\xef\xbf\xbd.mp4"), std::string::npos) << files[0];
    const auto bytes = lumo::testing::readFile(files[0]);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the odd one");
}

TEST_F(InstanceTest, ABlockedMainThreadNeitherLosesTheSocketNorMakesASecondServer) {
    auto server = peer({"--block-ms", "7000", "--expect", "2"}, {"/blocked/own.mp4"});
    ASSERT_EQ(firstLine(server), "serving");
    const auto started = std::chrono::steady_clock::now();
    auto later = peer({}, {"/blocked/late.mp4"});
    EXPECT_EQ(lumo::testing::finish(later), "handed\n");
    // It waited for the blocked app instead of taking over after a timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_TRUE(isSocket(socket()));
    EXPECT_EQ(namesOf(lumo::testing::finish(server)),
              (std::multiset<std::string>{"/blocked/own.mp4", "/blocked/late.mp4"}));
}

TEST_F(InstanceTest, ServingGoesOnAfterAcceptsFailForWantOfDescriptors) {
    auto server = peer({"--nofile", "24", "--expect", "2", "--serve-ms", "90000"},
                       {"/nofile/own.mp4"});
    ASSERT_EQ(firstLine(server), "serving");
    std::vector<int> held;
    for (int i = 0; i < 80; ++i)
        if (const int fd = connectTo(socket()); fd >= 0) held.push_back(fd);
    EXPECT_GE(held.size(), 30U);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(isSocket(socket())) << "the server gave up its socket";
    for (int fd : held) ::close(fd);
    auto later = peer({}, {"/nofile/late.mp4"});
    EXPECT_EQ(lumo::testing::finish(later), "handed\n");
    EXPECT_EQ(namesOf(lumo::testing::finish(server)),
              (std::multiset<std::string>{"/nofile/own.mp4", "/nofile/late.mp4"}));
}

TEST_F(InstanceTest, SlowWritersAreDroppedAndMemoryStaysBounded) {
    auto server = peer({"--rss", "--expect", "2", "--serve-ms", "90000"}, {"/slow/own.mp4"});
    ASSERT_EQ(firstLine(server), "serving");
    // Each writer sends all but the last byte of a request of about a megabyte, and then waits.
    std::vector<std::string> names(1024, std::string(999, 'n'));
    for (size_t i = 0; i < names.size(); ++i) names[i].insert(0, "/");
    std::string request = openRequest(names);
    ASSERT_GT(request.size(), 1000000U);
    request.pop_back();
    struct Writer {
        int fd;
        size_t sent = 0;
    };
    std::vector<Writer> writers;
    for (int i = 0; i < 160; ++i)
        if (const int fd = connectTo(socket()); fd >= 0) writers.push_back({fd});
    ASSERT_GE(writers.size(), 100U);
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until) {
        for (Writer& writer : writers) {
            if (writer.sent >= request.size()) continue;
            const ssize_t n = ::send(writer.fd, request.data() + writer.sent,
                                     request.size() - writer.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) writer.sent += static_cast<size_t>(n);
        }
        std::this_thread::sleep_for(5ms);
    }
    // The first writers were taken at once: their time is up a few seconds later.
    int dropped = 0;
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_GT(writers[i].sent, request.size() / 2) << "the server stopped reading early";
        dropped += closedByServer(writers[i].fd, 8s) ? 1 : 0;
    }
    EXPECT_EQ(dropped, 10);
    for (const Writer& writer : writers) ::close(writer.fd);
    auto later = peer({}, {"/slow/late.mp4"});
    EXPECT_EQ(lumo::testing::finish(later), "handed\n");
    const std::string output = lumo::testing::finish(server);
    EXPECT_EQ(namesOf(output), (std::multiset<std::string>{"/slow/own.mp4", "/slow/late.mp4"}));
    long peak = -1;
    for (const std::string& line : linesOf(output))
        if (line.rfind("hwm ", 0) == 0) peak = std::stol(line.substr(4));
    ASSERT_GT(peak, 0) << output;
    std::printf("the server's peak resident memory: %ld kB\n", peak);
    EXPECT_LT(peak, 100 * 1024) << "peak resident memory in kB";
}

TEST_F(InstanceTest, AnotherUsersServerAndClientAreRefused) {
    std::string why;
    const auto other = lumo::testing::otherUser(&why);
    if (!other) GTEST_SKIP() << why;
    // The other user's app, serving in its own runtime folder.
    const std::string theirs = temp_.file("theirs");
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), other->uid, other->gid), 0);
    ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
    auto server = lumo::testing::start(
        {kPeer, "--serve-ms", "6000", "--", "/theirs/own.mp4"},
        {{"XDG_RUNTIME_DIR", theirs}, {"QT_QPA_PLATFORM", "offscreen"}}, other);
    ASSERT_EQ(firstLine(server), "serving");
    const std::string path = theirs + "/orvik-lumo";
    // As a client we (root, able to reach their socket) refuse to hand anything to them …
    EXPECT_FALSE(Instance::handOver({"/ours/secret.mp4"}, QString::fromStdString(path), 3000));
    // … and their server refuses us, even with a well-formed request.
    const int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    const std::string request = openRequest({"/ours/pushed.mp4"});
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(closedByServer(fd, 5s));
    ::close(fd);
    EXPECT_EQ(namesOf(lumo::testing::finish(server)),
              (std::multiset<std::string>{"/theirs/own.mp4"}));
    // A runtime folder that is not ours is not used at all.
    std::string out;
    lumo::testing::runAs({kPeer, "--serve-ms", "10", "--", "/x.mp4"}, std::nullopt, &out,
                         {{"XDG_RUNTIME_DIR", theirs}, {"TMPDIR", temp_.path()}});
    EXPECT_NE(out.rfind("serving", 0), 0U) << out;
    EXPECT_FALSE(isSocket(temp_.path() + "/orvik-lumo"));
}

TEST(InstanceFolder, EachDisplayHasASocketOfItsOwn) {
    struct Case {
        const char* wayland;
        const char* x11;
        const char* session;
        const char* key;
    } cases[] = {
        {nullptr, ":0", nullptr, ".x11-0"},
        {nullptr, ":0.1", nullptr, ".x11-0"},  // a screen of the same server
        {nullptr, ":63", "4", ".x11-63"},
        {nullptr, "localhost:10.0", nullptr, ".x11-localhost-10"},
        {nullptr, "/tmp/../x:1", nullptr, ".x11--tmp-..-x-1"},
        {"wayland-0", ":1", nullptr, ".wayland-wayland-0"},  // Xwayland's DISPLAY is the same seat
        {"/run/user/1000/wayland-1", nullptr, nullptr, ".wayland-wayland-1"},
        {nullptr, nullptr, "c2", ".session-c2"},
        {nullptr, nullptr, nullptr, ""},
    };
    TempDir temp;
    const std::string mine = temp.file("mine");
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
    const auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        set("WAYLAND_DISPLAY", c.wayland);
        set("DISPLAY", c.x11);
        set("XDG_SESSION_ID", c.session);
        EXPECT_EQ(Instance::displayKey().toStdString(), c.key);
        EXPECT_EQ(Instance::socketPath().toStdString(), mine + "/orvik-lumo" + c.key);
    }
    // A name too long for a socket's path is shortened to its hash, the same every time.
    set("DISPLAY", (":" + std::string(200, '7')).c_str());
    const QString longKey = Instance::displayKey();
    EXPECT_EQ(longKey.size(), 5 + 16) << longKey.toStdString();
    EXPECT_EQ(Instance::displayKey(), longKey);
    set("DISPLAY", (":" + std::string(200, '8')).c_str());
    EXPECT_NE(Instance::displayKey(), longKey);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID"}) ::unsetenv(name);
}

TEST(InstanceFolder, OnlyAPrivateFolderOfOursIsUsed) {
    TempDir temp;
    const std::string open = temp.file("open"), mine = temp.file("mine");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
    EXPECT_EQ(Instance::folder().toStdString(), mine);
    EXPECT_EQ(Instance::socketPath().toStdString(), mine + "/orvik-lumo");
    ::setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    EXPECT_TRUE(Instance::folder().isEmpty());
    // Unset: Qt's own runtime folder under the temporary folder, private and ours.
    ::unsetenv("XDG_RUNTIME_DIR");
    const QString fallback = Instance::folder();
    ASSERT_FALSE(fallback.isEmpty());
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(fallback.toStdString().rfind(temp.path() + "/runtime-", 0), 0U)
        << fallback.toStdString();
    // Somebody else's folder in its place is never used.
    std::string why;
    if (const auto other = lumo::testing::otherUser(&why)) {
        ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), other->uid, other->gid), 0);
        EXPECT_TRUE(Instance::folder().isEmpty());
    } else {
        std::printf("skipped the other user's folder: %s\n", why.c_str());
    }
    ::unsetenv("TMPDIR");
}
