// The Studio's state, the media library, playback and browsing, and export. The jobs (an add's
// previews, a make) are in make.cpp.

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
#include <QMediaPlayer>

namespace lumo {

namespace {

const QString kUntitled = QStringLiteral("未命名影片");

std::optional<size_t> shotAt(const Plan& plan, double seconds) {
    return clock::shotAt(plan, seconds);
}

template <class Call>
void toMainThread(Call&& call) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::forward<Call>(call), Qt::QueuedConnection);
    }
}

QStringList texts(auto&& list) {
    QStringList out;
    for (const auto& text : list) out.append(QString::fromUtf8(text.data(), text.size()));
    return out;
}

QString freshUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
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
    cache_ = QDir(QDir::tempPath()).filePath(QStringLiteral("Lumo-") + freshUuid());
    QDir().mkpath(cache_);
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

// ---- media library ----

void Studio::pick() {
    if (working() || asking_) return;
    if (active_ >= 0) show(-1, 0);
    if (!panels_) return;
    asking_ = true;
    QPointer<Studio> self(this);
    panels_->open([self](QStringList chosen) {
        if (!self) return;
        self->asking_ = false;
        if (!chosen.isEmpty()) self->add(chosen);
    });
}

void Studio::addUrls(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        const QString path = fromUrl(url);
        if (!path.isEmpty()) paths.append(path);
    }
    add(paths);
}

void Studio::takeQueued() {
    if (queued_.isEmpty() || working()) return;
    const QStringList paths = std::exchange(queued_, {});
    emit queuedChanged();
    add(paths);
}

void Studio::remove() {
    if (working()) return;
    if (selected_ < 0 || selected_ >= files_.size()) return;
    if (active_ >= 0) return;
    if (!versions_.isEmpty()) return;
    Library library = library_;
    library.items.removeAt(selected_);
    setLibrary(std::move(library));
    reel_.reset();
    if (files_.isEmpty()) {
        clear();
        return;
    }
    select(std::min<qint64>(selected_, files_.size() - 1));
}

void Studio::clear() {
    if (working()) return;
    ++loads_;
    setLoading(false);
    player_->pause();
    player_->clear();
    for (const Version& version : versions_) QFile::remove(version.movie());
    const bool hadVersions = !versions_.isEmpty();
    versions_.clear();
    if (hadVersions) emit versionsChanged();
    setActive(-1);
    setLibrary({});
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

struct Studio::Loaded {
    quint64 load = 0;
    QString path;
    std::optional<Info> info;  // none: the file could not be opened
    QImage photo;
    QString message;
};

void Studio::load(const QString& path) {
    const quint64 load = ++loads_;
    player_->pause();
    setPlaying(false);
    setPosition(0);
    setPhoto({});
    player_->clear();

    // What is already known is shown at once: a version's movie lasts as long as its plan, an
    // imported video as long as it was probed.
    for (const Version& version : versions_) {
        if (version.movie() == path) {
            setLoading(false);
            setDuration(version.seconds());
            player_->load(path);
            return;
        }
    }
    const std::optional<Info> known = library_.facts(path);
    if (known) setDuration(known->seconds);
    if (known && !known->still) {
        setLoading(false);
        player_->load(path);
        return;
    }

    // Anything else is opened, and a photo decoded, on the loader; only the latest load counts.
    setLoading(true);
    QPointer<Studio> self(this);
    loader_.post([self, load, path, known] {
        Loaded loaded;
        loaded.load = load;
        loaded.path = path;
        const std::string native = nativePath(path);
        try {
            loaded.info = known ? *known : Source(native).info();
            if (loaded.info->still) loaded.photo = toQImage(still(native, 0, 1500));
        } catch (const std::exception& failure) {
            loaded.message = errorText(failure);
        }
        toMainThread([self, loaded = std::move(loaded)]() mutable {
            if (self) self->finishLoad(std::move(loaded));
        });
    });
}

void Studio::finishLoad(Loaded loaded) {
    if (loaded.load != loads_) return;  // something else was loaded meanwhile
    setLoading(false);
    if (!loaded.info) {
        setError(loaded.message);
        return;
    }
    setDuration(loaded.info->seconds);
    if (!loaded.info->still) {
        player_->load(loaded.path);
        return;
    }
    if (loaded.message.isEmpty()) {
        setPhoto(std::move(loaded.photo));
    } else {
        setError(loaded.message);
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

// ---- export ----

QString Studio::suggestedName() const {
    QString name = name_;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(" - V") + QString::number(active_ + 1) + QStringLiteral(".mp4");
}

void Studio::exportMovie() {
    if (working() || asking_) return;
    const auto version = current();
    if (!version || !panels_) return;
    asking_ = true;
    QPointer<Studio> self(this);
    const qint64 shown = active_;
    panels_->save(suggestedName(), [self, shown](std::optional<QString> chosen) {
        if (!self) return;
        self->asking_ = false;
        if (!chosen || chosen->isEmpty()) return;
        self->exportTo(shown, *chosen);
    });
}

void Studio::exportTo(qint64 version, const QString& destination) {
    if (working() || version < 0 || version >= versions_.size()) return;
    const QString movie = versions_[version].movie();
    const QStringList files = files_;
    setExporting(true);
    QPointer<Studio> self(this);
    worker_.post([self, version, destination, movie, files] {
        QString message;
        try {
            checkExportDestination(destination, files, movie);
            copyMovie(movie, destination);
        } catch (const std::exception& failure) {
            message = errorText(failure);
        }
        toMainThread([self, version, destination, message] {
            if (!self) return;
            self->setExporting(false);
            if (!message.isEmpty()) {
                self->setError(message);
            } else if (self->active_ == version) {
                // `saved` belongs to the version on show; another one shown meanwhile keeps none.
                self->setSaved(destination);
            }
            emit self->exportEnded();
            self->takeQueued();
        });
    });
}

// ---- jobs ----

void Studio::cancel() {
    if (job_) job_->cancel();
}

}  // namespace lumo
