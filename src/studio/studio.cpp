// The Studio's state, the media library, playback and browsing, and export. Making versions (the
// background jobs) is in make.cpp.

#include "studio/studio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <cmath>

#include "source/source.h"
#include "studio/export.h"
#include "studio/picture.h"
#include "studio/workdir.h"
#include <QMediaPlayer>

namespace lumo {

namespace {

const QString kUntitled = QStringLiteral("未命名影片");

// The first shot whose end frame lies after `seconds`, or nothing at or past the end. A time
// on a boundary belongs to the later shot; as n / 30.0 a boundary time can come out a hair below
// n / 30 (123 / 30.0 × 30 < 123), so the frame position is compared with a margin of a millionth
// of a frame.
std::optional<size_t> shotAt(const Plan& plan, double seconds) {
    const double frame = seconds * 30.0 + 1e-6;
    int64_t total = 0;
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        total += plan.shots[i].frames;
        if (static_cast<double>(total) > frame) return i;
    }
    return std::nullopt;
}

}  // namespace

Studio::Studio(std::unique_ptr<Panels> panels, StudioSettings settings, QObject* parent)
    : Studio(std::make_unique<MediaPlayer>(), std::move(panels), std::move(settings), parent) {}

Studio::Studio(std::unique_ptr<Player> player, std::unique_ptr<Panels> panels,
               StudioSettings settings, QObject* parent)
    : QObject(parent),
      player_(std::move(player)),
      panels_(std::move(panels)),
      settings_(std::move(settings)),
      pictures_(std::make_shared<Pictures>()),
      name_(kUntitled) {
    // The working directory of this run; a failure to make it shows later as the render's own.
    cache_ = makeWorkdir();
    QPointer<Studio> self(this);
    player_->observe([self](double seconds) {
        if (self) self->tick(seconds);
    });
}

Studio::~Studio() {
    // The job's thread works on copies only; ask it to stop and wait for it so that no thread
    // outlives the Studio that started it.
    if (job_) job_->cancel();
    if (thread_.joinable()) thread_.join();
}

// ---- derived values ----

std::optional<Version> Studio::current() const {
    if (active_ >= 0 && active_ < versions_.size()) return versions_[active_];
    return std::nullopt;
}

QList<QImage> Studio::thumbs() const {
    if (active_ >= 0 && active_ < versions_.size()) return versions_[active_].thumbs();
    return previews_;
}

int Studio::thumbCount() const {
    if (active_ >= 0 && active_ < versions_.size()) return versions_[active_].thumbs().size();
    return previews_.size();
}

QVariantList Studio::versionValues() const {
    QVariantList values;
    values.reserve(versions_.size());
    for (const Version& version : versions_) values.append(QVariant::fromValue(version));
    return values;
}

QVariant Studio::currentValue() const {
    const auto version = current();
    return version ? QVariant::fromValue(*version) : QVariant();
}

QObject* Studio::mediaPlayerObject() {
    return player_->mediaPlayer();
}

// ---- fields ----

void Studio::setFiles(QStringList files) {
    if (files_ == files) return;
    files_ = std::move(files);
    emit filesChanged();
}

void Studio::setPreviews(QList<QImage> previews) {
    previews_ = std::move(previews);
    emit previewsChanged();
    if (active_ < 0) emit thumbsChanged();
    publishPictures();
}

void Studio::setActive(qint64 active) {
    if (active_ == active) return;
    active_ = active;
    emit activeChanged();
    emit currentChanged();
    emit thumbsChanged();
    publishPictures();
}

void Studio::setSelected(qint64 selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    emit selectedChanged();
}

void Studio::setLength(qint64 seconds) {
    if (length_ == seconds) return;
    length_ = seconds;
    emit lengthChanged();
}

void Studio::setRhythm(qint64 rhythm) {
    if (rhythm_ == rhythm) return;
    rhythm_ = rhythm;
    emit rhythmChanged();
}

void Studio::setRatio(const QString& ratio) {
    if (ratio_ == ratio) return;
    ratio_ = ratio;
    emit ratioChanged();
}

void Studio::setBusy(const QString& busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void Studio::setError(const QString& error) {
    if (error_ == error) return;
    error_ = error;
    emit errorChanged();
}

void Studio::setPlaying(bool playing) {
    if (playing_ == playing) return;
    playing_ = playing;
    emit playingChanged();
}

void Studio::setPosition(double position) {
    if (position_ == position) return;
    position_ = position;
    emit positionChanged();
}

void Studio::setDuration(double duration) {
    if (duration_ == duration) return;
    duration_ = duration;
    emit durationChanged();
}

void Studio::setPhoto(QImage photo) {
    if (photo_.isNull() && photo.isNull()) return;
    photo_ = std::move(photo);
    emit photoChanged();
    publishPictures();
}

void Studio::setCaption(const QString& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    emit captionChanged();
}

void Studio::setMuted(bool muted) {
    player_->setMuted(muted);
    if (muted_ == muted) return;
    muted_ = muted;
    emit mutedChanged();
}

void Studio::setName(const QString& name) {
    if (name_ == name) return;
    name_ = name;
    emit nameChanged();
}

void Studio::setSaved(const QString& saved) {
    if (saved_ == saved) return;
    saved_ = saved;
    emit savedChanged();
}

void Studio::appendVersion(Version version) {
    versions_.append(std::move(version));
    emit versionsChanged();
    publishPictures();
}

void Studio::publishPictures() {
    QList<QList<QImage>> thumbnails;
    thumbnails.reserve(versions_.size());
    for (const Version& version : versions_) thumbnails.append(version.thumbs());
    pictures_->set(previews_, std::move(thumbnails), static_cast<int>(active_), photo_);
    ++pictureRevision_;
    emit picturesChanged();
}

void Studio::follow(qint64 shot) {
    const auto version = current();
    setSelected(shot);
    setCaption(version ? version->caption(shot) : QString());
}

// ---- media library ----

void Studio::pick() {
    if (!busy_.isEmpty()) return;
    if (active_ >= 0) show(-1, 0);
    if (!panels_) return;
    const std::optional<QStringList> chosen = panels_->open();
    if (chosen) add(*chosen);
}

void Studio::addUrls(const QList<QUrl>& urls) {
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : urls) paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    add(paths);
}

void Studio::remove() {
    if (selected_ < 0 || selected_ >= files_.size()) return;
    if (active_ >= 0) return;
    if (!versions_.isEmpty()) return;
    QStringList files = files_;
    QList<QImage> previews = previews_;
    files.removeAt(selected_);
    previews.removeAt(selected_);
    setFiles(std::move(files));
    setPreviews(std::move(previews));
    reel_.reset();
    if (files_.isEmpty()) {
        clear();
        return;
    }
    select(std::min<qint64>(selected_, files_.size() - 1));
}

void Studio::clear() {
    player_->pause();
    player_->clear();
    for (const Version& version : versions_) QFile::remove(version.movie());
    const bool hadVersions = !versions_.isEmpty();
    versions_.clear();
    if (hadVersions) emit versionsChanged();
    setActive(-1);
    setFiles({});
    setPreviews({});
    reel_.reset();
    setPhoto({});
    setDuration(0);
    setPosition(0);
    setPlaying(false);
    setSelected(0);
    setSaved({});
    setName(kUntitled);
    emit currentChanged();
    emit thumbsChanged();
}

void Studio::load(const QString& path) {
    player_->pause();
    setPlaying(false);
    setPosition(0);
    setPhoto({});
    player_->clear();
    std::optional<Source> source;
    try {
        source.emplace(path.toStdString());
    } catch (const std::exception& failure) {
        setError(errorText(failure));
        return;
    }
    const Info& info = source->info();
    setDuration(info.seconds);
    if (!info.still) {
        player_->load(path);
        return;
    }
    try {
        setPhoto(toQImage(still(path.toStdString(), 0, 1500)));
    } catch (const std::exception& failure) {
        setError(errorText(failure));
    }
}

// ---- playback and browsing ----

void Studio::tick(double seconds) {
    if (!player_->hasItem() || !std::isfinite(seconds)) return;
    double position = seconds < 0 ? 0 : seconds;
    if (position > duration_) position = duration_;
    setPosition(position);
    setPlaying(player_->rate() > 0);
    if (!playing_) return;
    const auto version = current();
    if (!version) return;
    const auto shot = shotAt(version->plan(), seconds);
    if (shot && selected_ != static_cast<qint64>(*shot)) follow(static_cast<qint64>(*shot));
}

void Studio::show(qint64 version, qint64 shot) {
    if (version < -1 || version >= versions_.size()) return;
    setActive(version);
    setSaved({});
    if (const auto shown = current()) load(shown->movie());
    select(shot);
}

void Studio::select(qint64 index) {
    if (index < 0 || index >= thumbCount()) return;
    setSelected(index);
    const auto version = current();
    if (!version) {
        load(files_[index]);
        return;
    }
    player_->pause();
    setPlaying(false);
    setCaption(version->caption(index));
    seek(static_cast<double>(version->startFrame(index)) / 30.0);
}

void Studio::seek(double seconds) {
    setPosition(seconds);
    const auto version = current();
    if (version && !version->plan().shots.empty()) {
        const size_t last = version->plan().shots.size() - 1;
        const qint64 shot = static_cast<qint64>(shotAt(version->plan(), seconds).value_or(last));
        if (selected_ != shot) follow(shot);
    }
    player_->seek(seconds);
}

void Studio::toggle() {
    if (player_->rate() > 0) {
        player_->pause();
        setPlaying(false);
        return;
    }
    if (position_ >= duration_ - 0.06) seek(0);
    player_->play();
    setPlaying(true);
}

void Studio::pause() {
    player_->pause();
}

void Studio::attachVideoOutput(QObject* output) {
    player_->setVideoOutput(output);
}

// ---- export ----

QString Studio::suggestedName() const {
    QString name = name_;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(" - V") + QString::number(active_ + 1) + QStringLiteral(".mp4");
}

void Studio::exportMovie() {
    if (!busy_.isEmpty()) return;
    const auto version = current();
    if (!version || !panels_) return;
    const std::optional<QString> chosen = panels_->save(suggestedName());
    if (!chosen || chosen->isEmpty()) return;
    try {
        checkExportDestination(*chosen, files_, version->movie());
        copyMovie(version->movie(), *chosen);
    } catch (const std::exception& failure) {
        setError(errorText(failure));
        return;
    }
    setSaved(*chosen);
}

// ---- jobs ----

void Studio::cancel() {
    if (job_) job_->cancel();
}

}  // namespace lumo
