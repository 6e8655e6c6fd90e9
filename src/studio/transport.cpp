// The Studio's transport: what the preview shows (load, with the worker that opens what the
// library does not already know) and the playhead, the selection and the caption moving together
// (tick, show, select, seek, toggle) on the plan's clock (records/clock.h).

#include <QCoreApplication>
#include <QPointer>
#include <cmath>

#include "records/clock.h"
#include "source/source.h"
#include "studio/picture.h"
#include "studio/main_thread.h"
#include "studio/studio.h"

namespace lumo {


struct Studio::Loaded {
    quint64 load = 0;
    QString path;
    std::optional<Info> info;  // none: the file could not be opened
    QImage photo;
    QString message;
};

void Studio::load(const QString& path) {
    const quint64 load = ++loads_;
    // A photo still being decoded for an earlier load is abandoned.
    loadStop_.request_stop();
    loadStop_ = std::stop_source();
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
    loader_.post([self, load, path, known, stop = loadStop_.get_token()] {
        if (stop.stop_requested()) return;  // another load came first: its own task answers
        Loaded loaded;
        loaded.load = load;
        loaded.path = path;
        const std::string native = nativePath(path);
        try {
            loaded.info = known ? *known : Source(native).info();
            if (loaded.info->still) loaded.photo = toQImage(still(native, 0, 1500, stop));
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
    const auto shot = clock::shotAt(version->plan(), seconds);
    if (shot && selected_ != static_cast<qint64>(*shot)) follow(static_cast<qint64>(*shot));
}

void Studio::show(qint64 version, qint64 shot) {
    if (version < -1 || version >= versions_.size()) return;
    setActive(version);
    setSaved({});
    if (const auto shown = current()) {
        if (shown->pruned()) {
            // Its movie was let go: nothing to play until it is rendered again.
            ++loads_;
            loadStop_.request_stop();
            setLoading(false);
            player_->pause();
            setPlaying(false);
            setPhoto({});
            player_->clear();
            setPosition(0);
            setDuration(0);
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
        const qint64 shot = static_cast<qint64>(clock::shotAt(version->plan(), seconds).value_or(last));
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

}  // namespace lumo
