#include "harness.h"

#include <QDir>
#include <QFileInfo>

#include "source/source.h"
#include "support/fixtures.h"

namespace lumo::views_test {

namespace {

class ScriptedPlayer final : public Player {
  public:
    explicit ScriptedPlayer(std::shared_ptr<PlayerState> state) : state_(std::move(state)) {}
    void clear() override {
        state_->item.clear();
        state_->hasItem = false;
        state_->rate = 0;
    }
    void load(const QString& path) override {
        state_->item = path;
        state_->hasItem = true;
        state_->rate = 0;
        state_->time = 0;
    }
    bool hasItem() const override { return state_->hasItem; }
    void pause() override {
        ++state_->pauses;
        state_->rate = 0;
    }
    void play() override {
        ++state_->plays;
        state_->rate = 1;
    }
    double rate() const override { return state_->rate; }
    void seek(double seconds) override { state_->time = seconds; }
    void setMuted(bool muted) override { state_->muted = muted; }
    double currentTime() const override { return state_->time; }
    void observe(std::function<void(double)> tick) override { state_->tick = std::move(tick); }

  private:
    std::shared_ptr<PlayerState> state_;
};

class ScriptedPanels final : public Panels {
  public:
    explicit ScriptedPanels(std::shared_ptr<PanelState> state) : state_(std::move(state)) {}
    std::optional<QStringList> open() override {
        ++state_->openAsked;
        if (state_->opens.empty())
            return std::nullopt;
        auto answer = state_->opens.front();
        state_->opens.pop_front();
        return answer;
    }
    std::optional<QString> save(const QString& suggestedName) override {
        ++state_->saveAsked;
        state_->lastSuggestedName = suggestedName;
        if (state_->saves.empty())
            return std::nullopt;
        auto answer = state_->saves.front();
        state_->saves.pop_front();
        return answer;
    }

  private:
    std::shared_ptr<PanelState> state_;
};

}  // namespace

Harness::Harness(QObject* parent, bool realPlayer, bool realRender)
    : QObject(parent),
      player_(std::make_shared<PlayerState>()),
      panels_(std::make_shared<PanelState>()) {
    StudioSettings settings;
    if (!realRender)
        settings.render.preset = "ultrafast";  // the pictures' quality is not what tests check
    settings.render.diagnostics = [](const std::string&) {};  // no "frames" lines in test logs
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
    if (auto job = studio_->job())
        job->cancel();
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
    if (auto job = studio_->job())
        job->cancel();
}

}  // namespace lumo::views_test
