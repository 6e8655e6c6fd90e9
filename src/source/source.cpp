#include "source/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <cmath>
#include <limits>

#include "media/demux.h"
#include "media/jpeg.h"
#include "media/photo.h"
#include "media/video.h"
#include "records/limits.h"
#include "source/sentences.h"
#include "source/state.h"

namespace lumo {

namespace {

constexpr double kMaxVideoSeconds = limits::kLongestVideoSeconds;

// The lower-cased extension of the file name (the text after its last dot), or "".
std::string extensionOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::optional<media::PhotoKind> photoKind(const std::string& ext) {
    if (ext == "jpg" || ext == "jpeg") return media::PhotoKind::Jpeg;
    if (ext == "png") return media::PhotoKind::Png;
    if (ext == "heic" || ext == "heif") return media::PhotoKind::Heic;
    return std::nullopt;
}

void probeVideo(Source::State& state) {
    std::optional<media::Demuxer> demuxer;
    try {
        demuxer.emplace(state.path);
    } catch (const LibraryError&) {
        throw Failure(sentences::kNoVideoTrack);
    }
    int index = demuxer->videoStream();
    check(index >= 0, sentences::kNoVideoTrack);
    const AVFormatContext* format = demuxer->format();
    const AVStream* stream = format->streams[index];
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0) demuxer->findStreamInfo();
    check(avcodec_find_decoder(stream->codecpar->codec_id) != nullptr, sentences::kNoVideoTrack);

    // Usable length: the container's duration, cut off at the end of the picture.
    double seconds = std::numeric_limits<double>::infinity();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        seconds = std::min(
            seconds, static_cast<double>(first + stream->duration) * av_q2d(stream->time_base));
    }
    check(std::isfinite(seconds) && seconds > 0 && seconds <= kMaxVideoSeconds,
          sentences::kVideoTooLong);

    media::DisplayTransform transform = media::displayTransform(stream);
    int64_t width = stream->codecpar->width;
    int64_t height = stream->codecpar->height;
    if (transform.rotationCw == 90 || transform.rotationCw == 270) std::swap(width, height);

    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;

    state.rotation = transform.rotationCw;
    state.mirrored = transform.mirror;
    state.audio = demuxer->audioStream() >= 0;
    state.info = Info{width, height, seconds, fps, state.audio, false};
    check(width >= 1 && height >= 1, sentences::kBadMediaSize);
    // Video pictures get the photos' pixel limit: each decoded frame is held in memory.
    check(width <= media::kMaxImageSide && height <= media::kMaxImageSide &&
              width * height <= media::kMaxImagePixels,
          sentences::kBadMediaSize);
}

}  // namespace

Source::Source(const std::string& path) {
    auto state = std::make_shared<State>();
    state->path = path;
    bool isPhoto = false;
    if (auto kind = photoKind(extensionOf(path))) {
        // A photo's name that leads to no file we may read is no video either: the system says
        // why (a name mangled on the way here, a file removed, no permission).
        const int probe = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) throw LibraryError(std::strerror(errno), kCannotOpenPhoto);
        ::close(probe);
        // Only the header is read here: the picture is decoded when it is used, once, at the
        // size the use needs.
        media::Photo photo = media::probePhoto(path, *kind);
        check(!photo.tooLarge, sentences::kBadMediaSize);
        if (photo.width > 0 && photo.height > 0) {
            isPhoto = true;
            state->info = Info{photo.width, photo.height, 0, 0, false, true};
            state->photo = *kind;
        }
    }
    if (!isPhoto) probeVideo(*state);
    state_ = std::move(state);
}

const std::string& Source::path() const {
    return state_->path;
}
const Info& Source::info() const {
    return state_->info;
}
std::optional<media::Image> Source::photo() const {
    return photo(0, 0);
}
std::optional<media::Image> Source::photo(int64_t leastWidth, int64_t leastHeight) const {
    if (!state_->photo) return std::nullopt;
    auto side = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, 1 << 20)); };
    media::Photo photo = media::readPhoto(state_->path, *state_->photo, side(leastWidth),
                                          side(leastHeight));
    // The file was a photo of this size when it was opened; anything else is a changed file.
    const bool whole = leastWidth <= 0 || leastHeight <= 0;
    check(photo.image && !photo.image->empty() && photo.width == state_->info.width &&
              photo.height == state_->info.height &&
              (!whole || (photo.image->width() == photo.width &&
                          photo.image->height() == photo.height)),
          kPhotoChanged);
    return std::move(photo.image);
}
int Source::rotation() const {
    return state_->rotation;
}
bool Source::mirrored() const {
    return state_->mirrored;
}

}  // namespace lumo
