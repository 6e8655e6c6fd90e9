#pragma once
// What the view tests get besides the real views over a real Studio: a scripted player (it plays
// nothing; tests move its clock), scripted open and save panels, and media made on the spot.
// Exposed to QML as the context property `harness`; one per QML test file (one engine each).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "studio/harness.h"
#include "studio/studio.h"

namespace lumo::views_test {

// The scripted player and panels are the Studio tests' own (tests/studio/harness.h).
using PlayerState = studio_test::ScriptedPlayer::State;
using PanelState = studio_test::ScriptedPanels::State;

class Harness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* studio READ studio CONSTANT)
    Q_PROPERTY(int openAsked READ openAsked)
    Q_PROPERTY(int saveAsked READ saveAsked)
    Q_PROPERTY(QString lastSuggestedName READ lastSuggestedName)
    Q_PROPERTY(bool playerMuted READ playerMuted)
    Q_PROPERTY(int plays READ plays)
    Q_PROPERTY(int pauses READ pauses)
    Q_PROPERTY(QString folder READ folder CONSTANT)
    // No job, export or load runs and every panel asked has answered (the panels answer later).
    Q_PROPERTY(bool settled READ settled)

  public:
    // With `realPlayer` the Studio plays through Qt Multimedia (for screenshots); the tests'
    // Studio renders with x264's fastest preset unless `realRender`.
    explicit Harness(QObject* parent = nullptr, bool realPlayer = false, bool realRender = false);
    ~Harness() override;

    QObject* studio() const { return studio_.get(); }
    lumo::Studio& model() { return *studio_; }
    int openAsked() const { return panels_->opened; }
    int saveAsked() const { return panels_->saved; }
    QString lastSuggestedName() const { return panels_->suggested; }
    bool playerMuted() const { return player_->muted; }
    int plays() const { return player_->plays; }
    int pauses() const { return player_->pauses; }
    QString folder() const { return dir_.path(); }
    bool settled() const {
        return panels_->answered == panels_->opened + panels_->saved &&
               studio_->jobs()->busy().isEmpty() && !studio_->exporting()->exporting() &&
               !studio_->transport()->loading();
    }

    // Media made in the harness's folder: a video of `seconds` with sound (pictures that change
    // every frame) and a drawn photo.
    Q_INVOKABLE QString video(const QString& name, double seconds, int width = 320,
                              int height = 240);
    Q_INVOKABLE QString photo(const QString& name);
    // The next answers of the panels (an empty list / "" answers "cancel").
    Q_INVOKABLE void answerOpen(const QStringList& paths);
    Q_INVOKABLE void answerSave(const QString& path);
    // The player's clock moves to `seconds` and the Studio's time observer ticks.
    Q_INVOKABLE void tick(double seconds);
    // Facts of a media file as the engine reads it: {ok, seconds, width, height, error}.
    Q_INVOKABLE QVariantMap probe(const QString& path) const;
    Q_INVOKABLE bool exists(const QString& path) const;
    Q_INVOKABLE QStringList cacheFiles() const;
    // Puts the Studio in a job state for the view tests of `busy` (cancels a running job).
    Q_INVOKABLE void cancelJob();

  private:
    QTemporaryDir dir_;
    std::shared_ptr<PlayerState> player_;
    std::shared_ptr<PanelState> panels_;
    std::unique_ptr<lumo::Studio> studio_;
};

}  // namespace lumo::views_test
