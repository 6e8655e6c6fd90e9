// The Studio's state: construction, the published fields and derived values, the pictures and
// the strip. Its parts: media.cpp (the library's operations), make.cpp (the job runner with the
// add and make jobs), transport.cpp (the preview and the playhead), exporting.cpp (the export).

#include "studio/studio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <cmath>

#include "records/clock.h"
#include "records/limits.h"
#include "source/source.h"
#include "studio/export.h"
#include "studio/picture.h"
#include "studio/workdir.h"
#include <QMediaPlayer>

namespace lumo {

namespace {

const QString kUntitled = QStringLiteral("未命名影片");


QStringList texts(auto&& list) {
    QStringList out;
    for (const auto& text : list) out.append(QString::fromUtf8(text.data(), text.size()));
    return out;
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
    // The workers work on copies only; a running job is asked to stop, and the runners (the last
    // members) wait for their threads, so no thread outlives the Studio that started it.
    if (job_) job_->cancel();
    ++loads_;
    loadStop_.request_stop();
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

QString Studio::mode() const {
    if (files_.isEmpty()) return QStringLiteral("empty");
    return current() ? QStringLiteral("version") : QStringLiteral("sources");
}

QString Studio::photoPicture() const {
    return photo_.isNull() ? QString()
                           : QStringLiteral("image://lumo/picture/") + Pictures::idOf(photo_);
}

QVariantMap Studio::limits() {
    QVariantList lengths;
    for (int64_t n = limits::kShortestLength; n <= limits::kLongestLength; n += limits::kLengthStep) {
        lengths.append(static_cast<int>(n));
    }
    const QStringList videos = texts(limits::kVideoExtensions);
    const QStringList photos = texts(limits::kPhotoExtensions);
    return {
        {QStringLiteral("maxFiles"), static_cast<int>(limits::kMostFiles)},
        {QStringLiteral("maxVideoSeconds"), static_cast<int>(limits::kVideoSeconds)},
        {QStringLiteral("lengths"), lengths},
        {QStringLiteral("defaultLength"), static_cast<int>(limits::kDefaultLength)},
        {QStringLiteral("captionCharacters"), static_cast<int>(limits::kMostCaptionCharacters)},
        {QStringLiteral("briefScalars"), static_cast<int>(limits::kLongestBrief)},
        {QStringLiteral("rhythms"), texts(limits::kRhythms)},
        {QStringLiteral("defaultRhythm"), static_cast<int>(limits::kDefaultRhythm)},
        {QStringLiteral("ratios"), texts(limits::kRatios)},
        {QStringLiteral("extensions"), videos + photos},
        {QStringLiteral("videoExtensions"), videos},
        {QStringLiteral("photoExtensions"), photos},
        {QStringLiteral("mixes"), Music::mixNames()},
        {QStringLiteral("musicExtensions"), Music::extensions()},
    };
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

void Studio::setLibrary(Library library) {
    library_ = std::move(library);
    QStringList files = library_.files();
    if (files_ != files) {
        files_ = std::move(files);
        emit filesChanged();
    }
    previews_ = library_.previews();
    emit previewsChanged();
    if (active_ < 0) emit thumbsChanged();
    publishPictures();
    publishMode();
}

void Studio::publishMode() {
    const QString mode = this->mode();
    if (mode_ == mode) return;
    mode_ = mode;
    emit modeChanged();
}

void Studio::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    emit loadingChanged();
}

void Studio::setExporting(bool exporting) {
    if (exporting_ == exporting) return;
    exporting_ = exporting;
    emit exportingChanged();
}

void Studio::setActive(qint64 active) {
    if (active_ == active) return;
    active_ = active;
    emit activeChanged();
    emit currentChanged();
    emit thumbsChanged();
    publishPictures();
    publishMode();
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
    publishStrip();
}

void Studio::publishStrip() {
    QList<Strip::Row> rows;
    if (const auto version = current()) {
        const Plan& plan = version->plan();
        for (size_t i = 0; i < plan.shots.size(); ++i) {
            Strip::Row row;
            row.shot = true;
            const QList<QImage>& thumbs = version->thumbs();
            if (static_cast<qsizetype>(i) < thumbs.size()) row.pictureId = Pictures::idOf(thumbs[i]);
            row.frames = static_cast<int>(plan.shots[i].frames);
            row.seconds = static_cast<double>(plan.shots[i].frames) / kFramesPerSecond;
            row.caption = QString::fromStdString(plan.shots[i].caption);
            rows.append(std::move(row));
        }
    } else {
        for (const Library::Item& item : library_.items) {
            Strip::Row row;
            row.pictureId = Pictures::idOf(item.preview);
            row.path = item.path;
            const QFileInfo file(shownName(item.path));
            row.title = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
            row.extension = file.suffix().toUpper();
            row.seconds = item.info.seconds;
            rows.append(std::move(row));
        }
    }
    strip_.set(std::move(rows));
}

void Studio::follow(qint64 shot) {
    const auto version = current();
    setSelected(shot);
    setCaption(version ? version->caption(shot) : QString());
}

// ---- jobs ----

void Studio::cancel() {
    if (job_) job_->cancel();
}

}  // namespace lumo
