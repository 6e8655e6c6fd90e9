#include "harness.h"

#include <QDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "support/fixtures.h"

namespace lumo::studio_test {

QCoreApplication& application() {
    // The view tests have their own (GUI) application object already.
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "test_studio";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
    application();
    bool late = false;
    // Wakes the blocked wait when the time is up.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
    limit.start(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (late) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void ScriptedPanels::open(std::function<void(QStringList)> chosen) {
    ++state_->opened;
    QStringList files;
    if (!state_->opens.empty()) {
        files = state_->opens.front().value_or(QStringList());
        state_->opens.pop_front();
    }
    QMetaObject::invokeMethod(
        &application(),
        [state = state_, chosen = std::move(chosen), files] {
            ++state->answered;
            chosen(files);
        },
        Qt::QueuedConnection);
}

void ScriptedPanels::save(const QString& suggestedName,
                          std::function<void(std::optional<QString>)> chosen) {
    ++state_->saved;
    state_->suggested = suggestedName;
    std::optional<QString> path;
    if (!state_->saves.empty()) {
        path = state_->saves.front();
        state_->saves.pop_front();
    }
    QMetaObject::invokeMethod(
        &application(),
        [state = state_, chosen = std::move(chosen), path] {
            ++state->answered;
            chosen(path);
        },
        Qt::QueuedConnection);
}

StudioSettings fastSettings() {
    StudioSettings settings;
    settings.render.preset = "ultrafast";
    settings.render.diagnostics = [](const std::string&) {};
    return settings;
}

Bench::Bench() : Bench(fastSettings()) {}

Bench::Bench(StudioSettings settings) {
    application();
    studio = std::make_unique<Studio>(std::make_unique<ScriptedPlayer>(player),
                                      std::make_unique<ScriptedPanels>(panels), std::move(settings));
    QObject::connect(studio->jobs(), &Jobs::busyChanged, studio.get(),
                     [this] { busyTexts.append(studio->jobs()->busy()); });
}

Bench::~Bench() {
    const QString cache = studio ? studio->cache() : QString();
    studio.reset();
    if (!cache.isEmpty()) QDir(cache).removeRecursively();
}

bool Bench::idle(double seconds) {
    return waitUntil(
        [this] {
            return panels->answered == panels->opened + panels->saved &&
                   studio->jobs()->busy().isEmpty() && !studio->exporting()->exporting() &&
                   !studio->transport()->loading();
        },
        seconds);
}

void Bench::addAndWait(const QStringList& paths) {
    studio->add(paths);
    idle();
}

void Bench::makeAndWait(const QString& action, const QVariant& brief, bool audio) {
    studio->make(action, brief, audio);
    idle();
}

QStringList Bench::movies() const {
    return QDir(studio->cache()).entryList({QStringLiteral("*.mp4")},
                                           QDir::Files | QDir::Hidden | QDir::System);
}

const std::string& folder() {
    static testing::TempDir dir;
    return dir.path();
}

QString video(const std::string& name, double seconds) {
    static std::map<std::pair<std::string, double>, QString> made;
    auto key = std::make_pair(name, seconds);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    testing::VideoOptions options;
    options.seconds = seconds;
    options.sound = testing::Sound::Stereo48k;
    options.keyframeInterval = 30;
    const std::string path = testing::makeVideo(folder(), name, options);
    return made[key] = QString::fromStdString(path);
}

QString photo(const std::string& name) {
    const std::string path = folder() + "/" + name;
    if (!std::filesystem::exists(path)) testing::makePhoto(folder(), name);
    return QString::fromStdString(path);
}

void privateAccountFolders() {
    const std::string home = folder() + "/home";
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/runtime");
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
}

Plan assistantPlan() {
    return Plan{"16:9",
                {Shot{"0", 0, 45, 0.5, 0.5, 1.0, "开场"}, Shot{"1", 0, 30, 0.5, 0.5, 1.0, ""},
                 Shot{"0", 60, 48, 0.5, 0.5, 1.0, "海浪"},
                 Shot{"2", 0, 327, 0.5, 0.5, 1.0, "照片"}}};
}

}  // namespace lumo::studio_test
