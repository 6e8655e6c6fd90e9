// The Studio's state: construction, the published fields and derived values, the pictures and
// the strip, browsing (with the transport, transport.h) and the export (with the exporter,
// exporting.h). Its other operations: media.cpp (the library's), make.cpp (the add, make and
// music jobs, run by the jobs part, jobs.h).

#include "studio/studio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cmath>

#include "records/limits.h"
#include "studio/export.h"
#include "studio/messages.h"
#include "studio/published.h"
#include "studio/sentences.h"
#include "studio/workdir.h"

namespace lumo {

namespace {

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
      panels_(std::move(panels)),
      settings_(std::move(settings)),
      pictures_(std::make_shared<Pictures>()),
      name_(QString::fromUtf8(sentences::kUntitled)),
      // The working directory of this run; a failure to make it shows later as the render's own.
      cache_(makeWorkdir()),
      jobs_(worker_, cache_, settings_.cacheBudget),
      transport_(std::move(player)),
      exporter_(panels_.get(), worker_) {
    transport_.setFolder(cache_);  // where the preview copies of HDR sources go
    connectParts();
}

Studio::~Studio() {
    // The workers work on copies only; a running job is asked to stop, and the runners (the
    // worker, the last member, and the transport's) wait for their threads, so no thread outlives
    // the Studio that started it.
    jobs_.cancel();
}

void Studio::connectParts() {
    // The picture table follows the photo before anyone else hears of it (connected first): the
    // window's Image asks for the new photo's id at once.
    connect(&transport_, &Transport::photoChanged, this, &Studio::publishPictures);
    // The playhead moving into another shot selects it, with its caption.
    connect(&transport_, &Transport::shotReached, this, [this](qint64 shot) {
        if (selected_ != shot) follow(shot);
    });
    connect(&transport_, &Transport::failed, this, &Studio::setError);

    connect(&exporter_, &Exporter::movieChosen, this, &Studio::exportTo);
    connect(&exporter_, &Exporter::editListChosen, this, &Studio::exportEditListTo);
    connect(&exporter_, &Exporter::exported, this, &Studio::exported);
    connect(&exporter_, &Exporter::failed, this, &Studio::setError);
    connect(&exporter_, &Exporter::replaceAgreed, this, &Studio::writeExport);
    connect(&exporter_, &Exporter::ended, this, &Studio::takeQueued);

    connect(&jobs_, &Jobs::ended, this, &Studio::takeQueued);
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
        {QStringLiteral("collectionLimits"), QString::fromUtf8(limits::kCollectionLimits)},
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
    publish(this, mode_, mode(), &Studio::modeChanged);
}

void Studio::setActive(qint64 active) {
    if (active_ == active) return;
    active_ = active;
    const auto version = current();
    transport_.setPlan(version ? std::optional<Plan>(version->plan()) : std::nullopt);
    emit activeChanged();
    emit currentChanged();
    emit thumbsChanged();
    publishPictures();
    publishMode();
}

void Studio::setSelected(qint64 selected) {
    publish(this, selected_, selected, &Studio::selectedChanged);
}

void Studio::setLength(qint64 seconds) {
    publish(this, length_, seconds, &Studio::lengthChanged);
}

void Studio::setRhythm(qint64 rhythm) {
    publish(this, rhythm_, rhythm, &Studio::rhythmChanged);
}

void Studio::setSkipPoor(bool on) {
    publish(this, skipPoor_, on, &Studio::skipPoorChanged);
}

void Studio::setPhotoMotion(bool on) {
    publish(this, photoMotion_, on, &Studio::photoMotionChanged);
}

QString Studio::ratio() const {
    const std::string_view name = nameOf(ratio_);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

void Studio::setRatio(const QString& name) {
    if (const std::optional<Ratio> ratio = ratioNamed(name.toStdString()))
        publish(this, ratio_, *ratio, &Studio::ratioChanged);
}

void Studio::setError(const QString& error) {
    publish(this, error_, error, &Studio::errorChanged);
}

void Studio::setCaption(const QString& caption) {
    publish(this, caption_, caption, &Studio::captionChanged);
}

void Studio::setName(const QString& name) {
    publish(this, name_, name, &Studio::nameChanged);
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
    pictures_->set(previews_, std::move(thumbnails), static_cast<int>(active_), transport_.photo());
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

// ---- browsing (with the transport) ----

void Studio::load(const QString& path) {
    // What is already known is shown at once: a version's movie lasts as long as its plan, an
    // imported video as long as it was probed.
    for (const Version& version : versions_) {
        if (version.movie() == path) {
            Info movie;
            movie.seconds = version.seconds();
            transport_.load(path, movie);
            return;
        }
    }
    transport_.load(path, library_.facts(path));
}

void Studio::show(qint64 version, qint64 shot) {
    if (version < -1 || version >= versions_.size()) return;
    setActive(version);
    exporter_.show(version);
    if (const auto shown = current()) {
        if (shown->pruned()) {
            transport_.unload();  // its movie was let go: nothing to play until rendered again
        } else {
            load(shown->movie());
        }
    }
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
    setCaption(version->caption(index));
    transport_.cue(static_cast<size_t>(index));
}

// ---- export (with the exporter) ----

QString Studio::suggestedName() const {
    QString name = name_;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(" - V") + QString::number(active_ + 1) + QStringLiteral(".mp4");
}

void Studio::exportMovie() {
    if (working() || asking_ || exporter_.choosing() || !exporter_.replacing().isEmpty()) return;
    const auto version = current();
    if (!version || version->pruned()) return;
    exporter_.ask(active_, suggestedName());
}

void Studio::exportTo(qint64 version, const QString& destination) {
    // A job started while the panel was open does not drop the user's choice: the copy then
    // follows the job on the worker.
    if (version < 0 || version >= versions_.size() || versions_[version].pruned()) return;
    checkDestination(version, destination, true);
}

void Studio::checkDestination(qint64 version, const QString& destination, bool movie) {
    if (movie) {
        // The refusals first (a source, the working folder), before any question of replacing.
        try {
            checkExportDestination(destination, files_, versions_[version].movie());
        } catch (const std::exception& failure) {
            setError(errorText(failure));
            return;
        }
    }
    // An edit list is never written over a file (its writer refuses one that exists); a movie
    // may replace one once the user agrees.
    if (movie && (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())) {
        exporter_.askReplace(version, destination, movie);
        return;
    }
    writeExport(version, destination, movie);
}

void Studio::writeExport(qint64 version, const QString& destination, bool movie) {
    if (version < 0 || version >= versions_.size()) return;
    if (movie && versions_[version].pruned()) return;
    if (movie)
        exporter_.copyMovie(version, versions_[version].movie(), files_, destination);
    else
        exporter_.writeEditList(version, versions_[version].plan(), files_, destination,
                                versions_[version].hasMusic() ? versions_[version].music()
                                                              : QString(),
                                reel_ ? reel_->sources : Sources());
}

void Studio::exported(qint64 version) {
    if (version < 0 || version >= versions_.size()) return;
    versions_[version] = versions_[version].asExported();
    emit versionsChanged();
}

void Studio::exportEditList() {
    if (working() || asking_ || exporter_.choosing() || !exporter_.replacing().isEmpty()) return;
    if (!current()) return;
    QString name = suggestedName();
    name.chop(4);  // ".mp4"
    exporter_.askEditList(active_, name + QStringLiteral(".otio"));
}

void Studio::exportEditListTo(qint64 version, const QString& destination) {
    if (working() || version < 0 || version >= versions_.size()) return;
    checkDestination(version, editListPath(destination), false);
}

}  // namespace lumo
