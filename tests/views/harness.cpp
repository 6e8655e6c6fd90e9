#include "harness.h"

#include <QDir>
#include <QFileInfo>

#include "source/source.h"
#include "support/fixtures.h"

namespace lumo::views_test {

using studio_test::ScriptedPanels;
using studio_test::ScriptedPlayer;

Harness::Harness(QObject* parent, bool realPlayer, bool realRender)
    : QObject(parent),
      player_(std::make_shared<PlayerState>()),
      panels_(std::make_shared<PanelState>()) {
    StudioSettings settings;
    if (!realRender)
        settings.render.preset = "ultrafast";  // the pictures' quality is not what tests check
    settings.render.diagnostics = [](const std::string&) {};  // no "frames" lines in test logs
    // The working folder's budget, for the tests of versions whose movies were let go.
    if (const QByteArray budget = qgetenv("LUMO_VIEWS_CACHE_BUDGET"); !budget.isEmpty())
        settings.cacheBudget = budget.toLongLong();
    if (realPlayer)
        studio_ = std::make_unique<lumo::Studio>(std::make_unique<ScriptedPanels>(panels_),
                                                 settings);
    else
        studio_ = std::make_unique<lumo::Studio>(std::make_unique<ScriptedPlayer>(player_),
                                                 std::make_unique<ScriptedPanels>(panels_),
                                                 settings);
}

Harness::~Harness() {
    const QString cache = studio_->cache();
    if (auto job = studio_->jobs()->job()) job->cancel();
    studio_.reset();
    QDir(cache).removeRecursively();
}

QString Harness::video(const QString& name, double seconds, int width, int height) {
    testing::VideoOptions options;
    options.seconds = seconds;
    options.width = width;
    options.height = height;
    options.sound = testing::Sound::Stereo48k;
    options.keyframeInterval = 30;
    return QString::fromStdString(
        testing::makeVideo(dir_.path().toStdString(), name.toStdString(), options));
}

QString Harness::photo(const QString& name) {
    testing::PhotoOptions options;
    options.width = 320;
    options.height = 240;
    return QString::fromStdString(
        testing::makePhoto(dir_.path().toStdString(), name.toStdString(), options));
}

void Harness::answerOpen(const QStringList& paths) {
    if (paths.isEmpty())
        panels_->opens.push_back(std::nullopt);
    else
        panels_->opens.push_back(paths);
}

void Harness::answerSave(const QString& path) {
    if (path.isEmpty())
        panels_->saves.push_back(std::nullopt);
    else
        panels_->saves.push_back(path);
}

void Harness::tick(double seconds) {
    player_->time = seconds;
    if (player_->tick)
        player_->tick(seconds);
}

QVariantMap Harness::probe(const QString& path) const {
    QVariantMap facts;
    try {
        const Source source(path.toStdString());
        const Info& info = source.info();
        facts["ok"] = true;
        facts["seconds"] = info.seconds;
        facts["width"] = static_cast<int>(info.width);
        facts["height"] = static_cast<int>(info.height);
    } catch (const std::exception& error) {
        facts["ok"] = false;
        facts["error"] = QString::fromUtf8(error.what());
    }
    return facts;
}

bool Harness::exists(const QString& path) const { return QFileInfo::exists(path); }

QStringList Harness::cacheFiles() const {
    return QDir(studio_->cache()).entryList(QDir::Files | QDir::Hidden);
}

void Harness::cancelJob() {
    if (auto job = studio_->jobs()->job()) job->cancel();
}

}  // namespace lumo::views_test
