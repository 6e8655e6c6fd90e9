#include "render/render.h"

#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "media/encode.h"
#include "media/file.h"
#include "media/pixels.h"
#include "media/sentences.h"
#include "records/errors.h"
#include "render/cursor.h"
#include "render/framing.h"
#include "render/motion.h"
#include "render/queue.h"
#include "render/sentences.h"
#include "render/sound.h"
#include "render/text.h"
#include "render/title.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMostShots = 24;
constexpr int64_t kMostShotFrames = 1350;
constexpr int64_t kLeastFrames = 450;   // 15 s
constexpr int64_t kMostFrames = 1350;   // 45 s
constexpr int64_t kLatestStart = 5400;  // the first 180 s
constexpr auto kSoundWait = std::chrono::seconds(30);
constexpr auto kFinishWait = std::chrono::seconds(60);

// A fresh random UUID in its canonical upper-case form.
std::string uuid() {
    std::random_device entropy;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t word = entropy();
        std::memcpy(bytes.data() + i, &word, 4);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool inUnit(double value) {
    return value >= 0 && value <= 1;
}

bool occupied(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

}  // namespace

// The plan's own limits, checked before anything is written.
int64_t checkPlanLimits(const Plan& plan) {
    check(static_cast<int64_t>(plan.shots.size()) <= kMostShots, sentences::kBadShots);
    int64_t total = 0;
    for (const Shot& shot : plan.shots) {
        check(shot.frames >= 1 && shot.frames <= kMostShotFrames, sentences::kBadShots);
        total += shot.frames;
    }
    checkLengthAndRatio(total, plan.ratio);
    return total;
}

void checkLengthAndRatio(int64_t totalFrames, const std::string& ratio) {
    check(totalFrames >= kLeastFrames && totalFrames <= kMostFrames && ratioNamed(ratio),
          kBadLengthOrRatio);
}

void checkShotValues(const Shot& shot) {
    check(shot.frames >= 1 && shot.frames <= kMostShotFrames && shot.start >= 0 &&
              shot.start <= kLatestStart && inUnit(shot.focusX) && inUnit(shot.focusY) &&
              inUnit(shot.gain) && characters(shot.caption) <= kMostCaptionCharacters &&
              (shot.motion.empty() || shot.motion == kZoomMotion),
          sentences::kBadShotValues);
    if (const char* problem = captionTextProblem(shot.caption)) throw Failure(problem);
}

bool isWorkingName(const std::string& name) {
    // "." + 8-4-4-4-12 upper-case hex digits + ".mp4"
    if (name.size() != 41 || name[0] != '.' || name.compare(37, 4, ".mp4") != 0) return false;
    for (size_t i = 1; i < 37; ++i) {
        const char c = name[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

namespace {

// The first pass: every shot checked, its sound read, shaped and joined in plan order.
std::shared_ptr<const Bytes> firstPass(const Plan& plan, const Sources& sources, int64_t total,
                                       const std::stop_token& stop) {
    auto joined = std::make_shared<Bytes>(static_cast<size_t>(total * kBytesPerFrame));
    size_t at = 0;
    for (const Shot& shot : plan.shots) {
        checkStop(stop);
        const Source& source = sources.of(shot);
        Bytes pcm = about(source.path(), [&] {
            // The shot's checks, in the order the system states them.
            checkShotValues(shot);
            sources.check(shot);
            return source.pcm(static_cast<double>(shot.start) / kFramesPerSecond,
                              static_cast<double>(shot.frames) / kFramesPerSecond, stop);
        });
        pcm.resize(static_cast<size_t>(shot.frames * kBytesPerFrame), 0);
        shape(pcm, shot.gain);
        std::memcpy(joined->data() + at, pcm.data(), pcm.size());
        at += pcm.size();
    }
    return joined;
}

// The second pass for one shot, on the reading thread: each of its frames decoded, framed and
// captioned into a free frame of `queue`, and queued for the encoder.
void pictures(ShotReader* shots, size_t index, const Shot& shot, const Source& source, Size canvas,
              PictureQueue& queue, const std::stop_token& stop) {
    checkStop(stop);
    // The trim of Source::matte and the frames of a Cursor, through the render's readers (or
    // each by itself).
    ShotReader::Prepared prepared =
        shots ? shots->prepare(index, source)
              : ShotReader::Prepared{source.matte(shot, canvas, stop), Cursor(source, shot, stop)};
    const double trim = prepared.trim;
    Cursor& cursor = prepared.cursor;
    std::optional<CaptionOverlay> overlay;
    if (std::optional<Caption> caption = title(shot.caption, canvas)) overlay.emplace(*caption);
    const bool still = source.info().still;
    // A photo is framed (and converted) once for the whole shot; a moving one is prepared once
    // and drawn at every frame.
    std::optional<media::Image> framedStill;
    std::optional<PhotoZoom> zoom;
    const bool moving = still && shot.motion == kZoomMotion;
    Crop crop;  // of the whole picture; the same for every frame of the shot
    for (int64_t j = 0; j < shot.frames; ++j) {
        checkStop(stop);
        const media::Image& picture = cursor.at(shot.start + j);
        if (!framedStill && !zoom && !cursor.regional()) {
            const Window window = frameWindow(picture.width(), picture.height(), trim, canvas,
                                              shot.focusX, shot.focusY);
            crop = cropOf(window, picture.width(), picture.height(), trim);
            if (j == 0 && !still) {
                // Pictures converted to the working space (HDR, 10-bit) are converted from here
                // on only where the framing keeps them (evened out for their chroma).
                if (std::optional<Crop> part =
                        convertedPart(crop, picture.width(), picture.height()))
                    cursor.crop(part->left, part->top, part->width, part->height);
            }
            if (moving) {
                zoom.emplace(picture, window, shot.focusX, shot.focusY, canvas, shot.frames);
            } else if (still) {
                framedStill.emplace(media::PixelFormat::I420, static_cast<int>(canvas.width),
                                    static_cast<int>(canvas.height));
                frameInto(picture, crop, *framedStill);
            }
        }

        AVFrame* buffer = queue.acquire();
        if (!buffer) {
            checkStop(stop);
            throw Failure(sentences::kCannotAllocatePicture);
        }
        media::Image frame = media::wrapPicture(buffer);
        if (zoom) {
            zoom->frame(j, frame);
        } else if (framedStill) {
            media::copyInto(*framedStill, frame);
        } else if (cursor.regional()) {
            frameInto(picture, Crop{0, 0, crop.width, crop.height}, frame);
        } else {
            frameInto(picture, crop, frame);
        }
        if (overlay) overlay->apply(frame);
        // A cut is where a key frame belongs: a shot's thumbnail and a seek to the shot in the
        // preview then decode from its own first frame.
        queue.push({buffer, j == 0});
    }
}

// The part of a video shot's pictures that `pictures` converts from the shot's second frame on.
ShotReader::PartOf partOf(Size canvas) {
    return [canvas](const Shot& shot, int width, int height,
                    double trim) -> std::optional<media::VideoReader::Region> {
        const std::optional<Crop> part = convertedPart(shot, width, height, trim, canvas);
        if (!part) return std::nullopt;
        return media::VideoReader::Region{part->left, part->top, part->width, part->height};
    };
}

// Frames the reading thread may be ahead of the encoder (at 1080 × 1920 about 3 MB a frame). On
// two busy cores the encoder's threads and the decoders' keep both cores busy either way (a
// queue of 12 gave the same wall time as none, 55 MB more memory); a few frames take the framing
// and the captions off the encoder's path and let either side go on through the other's short
// stalls (a shot's start: its reader opened, its letterbox measured).
constexpr size_t kQueuedPictures = 6;

// The second pass: the reading thread frames every shot's pictures into the queue while this
// thread encodes them, in plan order, appending each at the movie's next frame.
void secondPass(const Plan& plan, const Sources& sources, Size canvas, int64_t total,
                media::Writer& writer, const RenderSettings& settings, const Progress& progress,
                const std::stop_token& stop) {
    PictureQueue queue(kQueuedPictures, [&writer] {
        media::FramePtr frame = writer.newPicture();
        check(frame != nullptr, sentences::kCannotAllocatePicture);
        return frame;
    });
    // The reading thread stops with the render, and when this side gives up.
    std::stop_source reading;
    std::stop_callback forward(stop, [&reading] { reading.request_stop(); });
    std::jthread reader([&](std::stop_token) {
        const std::stop_token readingStop = reading.get_token();
        try {
            std::optional<ShotReader> shots;
            if (settings.shareReaders)
                shots.emplace(plan, sources, canvas, readingStop, partOf(canvas));
            for (size_t i = 0; i < plan.shots.size(); ++i) {
                const Shot& shot = plan.shots[i];
                const Source& source = sources.of(shot);
                about(source.path(), [&] {
                    pictures(shots ? &*shots : nullptr, i, shot, source, canvas, queue,
                             readingStop);
                });
            }
            queue.close();
        } catch (...) {
            queue.close(std::current_exception());
        }
    });
    try {
        int64_t counter = 0;
        while (std::optional<PictureQueue::Item> item = queue.pop()) {
            checkStop(stop);
            ready([&writer] { return writer.videoReady(); }, writer);
            const bool appended = writer.appendVideo(item->frame, counter, item->key);
            queue.release(item->frame);
            if (!appended) {
                // A picture the encoder refused is the system's own failure; a file that could
                // not be written (a full disk, say) fails with the library's description of why.
                if (std::exception_ptr error = writer.writeError()) std::rethrow_exception(error);
                throw Failure(sentences::kVideoEncodingFailed);
            }
            ++counter;
            if (counter % 15 == 0 && progress) progress(counter, total);
            if (counter % 30 == 0 && settings.diagnostics) {
                settings.diagnostics(std::to_string(counter) + "/" + std::to_string(total) +
                                     " frames\n");
            }
        }
        checkStop(stop);
    } catch (...) {
        reading.request_stop();
        queue.abandon();
        throw;  // the reader is joined on the way out
    }
}

}  // namespace

void standardError(const std::string& line) {
    std::fputs(line.c_str(), stderr);
}

void render(const Plan& plan, const Sources& sources, const std::string& destination,
            const Progress& progress, const RenderSettings& settings, std::stop_token stop) try {
    const int64_t total = checkPlanLimits(plan);
    const Size canvas = canvasOf(plan.ratio);

    const fs::path target(destination);
    check(!occupied(target), sentences::kDestinationExists);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // Working files of renders that were killed (no process holds their lock any more) go first;
    // ours is made new, never through a link, and held locked until it is delivered or removed.
    media::removeStaleWorkingFiles(folder.string(), isWorkingName);
    media::WorkingFile working((folder / ("." + uuid() + ".mp4")).string());

    media::WriterSettings writerSettings;
    writerSettings.canvas = canvas;
    writerSettings.preset = settings.preset;
    writerSettings.threads = settings.threads;
    writerSettings.lossless = settings.lossless;
    media::Writer writer(working.openName(), writerSettings);
    const media::PcmFormat format = media::pcmFormat();
    startMovie(writer, format);

    // Declared outside the guarded block: on a failure the writer is cancelled first, so the sound
    // thread stops at its next readiness wait, and only then is it joined.
    std::optional<SoundWriter> sound;
    try {
        std::shared_ptr<const Bytes> joined = firstPass(plan, sources, total, stop);
        if (settings.music) joined = underMusic(std::move(joined), *settings.music, total, stop);
        sound.emplace(std::move(joined), total, writer, format, settings.diagnostics);

        secondPass(plan, sources, canvas, total, writer, settings, progress, stop);
        checkStop(stop);
        if (!writer.finishVideo()) {
            // Draining the encoder is no picture refused: the writer's own error says what failed.
            if (std::exception_ptr error = writer.error()) std::rethrow_exception(error);
            throw Failure(sentences::kVideoEncodingFailed);
        }
        const bool signalled = sound->wait(kSoundWait);
        check(signalled && writer.status() == media::WriterStatus::writing,
              sentences::kSoundTrackMissing);
        const auto finishing = std::chrono::steady_clock::now();
        const bool finished = writer.finish();
        const bool inTime = std::chrono::steady_clock::now() - finishing <= kFinishWait;
        if (!finished || !inTime || writer.status() != media::WriterStatus::completed) {
            if (std::exception_ptr error = writer.error()) std::rethrow_exception(error);
            throw Failure(sentences::kCannotFinishEncoding);
        }
    } catch (...) {
        writer.cancel();
        throw;
    }

    // The check of the result: reopened as a Source, with sound, the right length and size, and
    // three pictures that decode.
    doing(sentences::kCannotCheckMovie, [&] {
        checkStop(stop);
        Source result(working.openName());
        const Info& info = result.info();
        check(info.audio &&
                  std::abs(info.seconds - static_cast<double>(total) / kFramesPerSecond) <=
                      1.0 / kFramesPerSecond &&
                  info.width == canvas.width && info.height == canvas.height,
              sentences::kMovieCheckFailed);
        for (double at : {0.0, 0.5, 0.99}) result.sample(info.seconds * at, 160, 90, stop);
        checkStop(stop);
    });
    working.deliver(target.string());
} catch (LibraryError& error) {
    // What reading steps did not explain is the writing of the movie.
    error.explain(media::kCannotWrite);
    throw;
}

}  // namespace lumo
