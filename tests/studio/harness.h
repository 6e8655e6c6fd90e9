#pragma once
// What the Studio tests share: one QCoreApplication for the test program, a scripted player and
// scripted panels, waiting on the event loop, a recorder of `busy` texts, and small media made on
// the spot (in one temporary folder per test program).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/studio.h"

namespace lumo::studio_test {

// The test program's application object (made on first use, on the calling thread).
QCoreApplication& application();

// Runs the event loop until `done` holds; false when `seconds` pass first. Blocks between events
// (it never spins): `done` must turn true through something that posts an event, as every result
// of the Studio's workers does.
bool waitUntil(const std::function<bool()>& done, double seconds = 300);

// A player that plays nothing: it records what the Studio asks and answers as told.
class ScriptedPlayer final : public Player {
  public:
    struct State {
        QString item;  // "" = no item
        bool hasItem = false;
        double rate = 0;
        double time = 0;
        bool muted = false;
        std::vector<double> seeks;
        int pauses = 0;
        int plays = 0;
        std::function<void(double)> tick;
    };

    explicit ScriptedPlayer(std::shared_ptr<State> state) : state_(std::move(state)) {}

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
    void seek(double seconds) override {
        state_->seeks.push_back(seconds);
        state_->time = seconds;
    }
    void setMuted(bool muted) override { state_->muted = muted; }
    double currentTime() const override { return state_->time; }
    void observe(std::function<void(double)> tick) override { state_->tick = std::move(tick); }

  private:
    std::shared_ptr<State> state_;
};

// Panels that answer from queues, later on the main thread as the real ones do, and count how
// often they were asked and how often they have answered.
class ScriptedPanels final : public Panels {
  public:
    struct State {
        std::deque<std::optional<QStringList>> opens;
        std::deque<std::optional<QString>> saves;
        int opened = 0;
        int saved = 0;
        int answered = 0;
        QString suggested;  // the last suggested name
    };

    explicit ScriptedPanels(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void open(std::function<void(QStringList)> chosen) override;
    void save(const QString& suggestedName,
              std::function<void(std::optional<QString>)> chosen) override;

  private:
    std::shared_ptr<State> state_;
};

// Render settings for tests: the fastest preset (the pictures still go through every step).
StudioSettings fastSettings();

// A Studio on a scripted player and scripted panels, with handles on both scripts.
struct Bench {
    Bench();
    explicit Bench(StudioSettings settings);
    ~Bench();
    std::shared_ptr<ScriptedPlayer::State> player = std::make_shared<ScriptedPlayer::State>();
    std::shared_ptr<ScriptedPanels::State> panels = std::make_shared<ScriptedPanels::State>();
    std::unique_ptr<Studio> studio;
    QStringList busyTexts;  // every `busy` value in order, "" included

    // Waits until every panel asked has answered and no job, export or load runs; false on
    // time-out.
    bool idle(double seconds = 300);
    // add() and wait for its job.
    void addAndWait(const QStringList& paths);
    // make() and wait for its job.
    void makeAndWait(const QString& action = QStringLiteral("cut"), const QVariant& brief = {},
                     bool audio = false);
    // The .mp4 files in the Studio's working directory (names only).
    QStringList movies() const;
};

// Media made once per test program.
const std::string& folder();
// A 320 × 240 video of `seconds` s at 30 fps with stereo sound, a key frame a second; made once
// per distinct (name, seconds).
QString video(const std::string& name, double seconds);
// A 64 × 48 photo; the format follows the name's extension.
QString photo(const std::string& name);

// Points HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and the session bus into folder(), so an account
// the tests sign in to lives in this program's own folder, never in the user's keyring or
// configuration (also when the program runs without tests/service/session_env.sh).
void privateAccountFolders();
// A plan for the assistant's test service to answer with, over sources "0" … "2" (a.mp4, b.mp4,
// p.jpg): shot ends at 45, 75 and 123 frames (123 / 30.0 × 30 falls a hair below 123), then 327
// more.
Plan assistantPlan();

}  // namespace lumo::studio_test
