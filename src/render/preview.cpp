/*
 * Decides whether a video is tagged HDR, works out the size of its smaller copy, and writes that
 * copy as a movie with sound. The copy is built as one forward pass: two decoded frames, the one
 * showing and the one after it, are stepped along the output clock, and the showing one is shrunk,
 * converted and turned only when it changes. Sound is handed to its own writer before the first
 * picture is appended and is waited for after the last. Output goes to a working file that is
 * delivered only once the writer reports completion.
 */
#include "render/preview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "media/encode.h"
#include "media/ffmpeg.h"
#include "media/file.h"
#include "media/pixels.h"
#include "media/sentences.h"
#include "media/video.h"
#include "records/errors.h"
#include "render/sentences.h"
#include "render/sound.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// A plain picture: the copy is for looking at, not for keeping.
constexpr const char* kPreviewPreset = "ultrafast";
constexpr int64_t kPreviewBitRate = 5'000'000;
// A key frame every second: the preview seeks anywhere with little to decode.
constexpr int64_t kKeyEvery = 30;
// Bounds the wait for the sound once all pictures are in; when it runs out the copy fails instead
// of hanging.
constexpr auto kSoundWait = std::chrono::seconds(30);

bool hdrTransfer(int transfer) {
    return transfer == AVCOL_TRC_ARIB_STD_B67 || transfer == AVCOL_TRC_SMPTE2084;
}

// Rounds to the nearest even number, at least 2. An odd side goes up: 101 gives lround(50.5) = 51,
// so 102.
int64_t even(double side) {
    return std::max<int64_t>(2, static_cast<int64_t>(std::lround(side / 2.0)) * 2);
}

}  // namespace

bool hdrVideo(const std::string& path, std::stop_token stop) try {
    media::VideoReader reader(path);
    reader.watch(stop);
    if (reader.start(1) < 0) return false;
    reader.seek(0);
    const media::FramePtr frame = reader.next({});
    // The decoded picture's own tag wins; the stream's is consulted only when there is no picture
    // or it is untagged.
    if (frame && frame->color_trc != AVCOL_TRC_UNSPECIFIED) return hdrTransfer(frame->color_trc);
    return hdrTransfer(reader.stream()->codecpar->color_trc);
} catch (const Cancelled&) {
    // Caught ahead of the general handler so that a stop reaches the caller instead of being
    // answered as "not HDR".
    throw;
} catch (const std::exception&) {
    return false;  // a photo, or a file that does not open: shown as it is
}

Size previewSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return {2, 2};
    const bool portrait = height > width;
    const double boxW =
        static_cast<double>(portrait ? kPreviewCanvas.height : kPreviewCanvas.width);
    const double boxH =
        static_cast<double>(portrait ? kPreviewCanvas.width : kPreviewCanvas.height);
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    // The tighter side decides, and 1.0 prevents enlarging: 1440 × 1080 gives min(1, 0.889,
    // 0.667), so 960 × 720.
    const double factor = std::min({1.0, boxW / w, boxH / h});
    return {even(w * factor), even(h * factor)};
}

void previewCopy(const Source& source, const std::string& destination, const Progress& progress,
                 std::stop_token stop) try {
    const Info& info = source.info();
    check(!info.still, sentences::kCannotDecodeVideo);
    // Whole frames only, at least one: 10.05 s at 30 fps is 301.5, so 301.
    const int64_t total =
        std::max<int64_t>(1, static_cast<int64_t>(std::floor(info.seconds * kFramesPerSecond)));

    const fs::path target(destination);
    std::error_code missing;
    // symlink_status does not follow links, so even a dangling link counts as existing. A status
    // that cannot be read is not not_found either, and is refused too.
    check(fs::symlink_status(target, missing).type() == fs::file_type::not_found,
          sentences::kDestinationExists);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    media::WorkingFile working((folder / ("." + target.filename().string() + ".part")).string());

    // The pictures forward from the start, on the 30 fps clock as a shot cursor shows them (the
    // first decoded frame first, then the latest whose time has come, the last one repeated to
    // the end). Each one shown is brought to the copy's size in its own layout first, so only
    // the pixels the copy keeps go through the colour conversion (at 4K, nine times fewer).
    media::VideoReader reader(source.path());
    reader.watch(stop);
    check(reader.start() >= 0, sentences::kCannotDecodeVideo);
    reader.seek(0);
    media::FramePtr held = reader.next({});
    check(held != nullptr, sentences::kCannotDecodeVideo);
    media::FramePtr ahead = reader.next({});
    const int rotation = source.rotation();
    const bool turned = rotation == 90 || rotation == 270;
    const Size canvas =
        turned ? previewSize(held->height, held->width) : previewSize(held->width, held->height);
    // Shrinking happens before turning, so the upright canvas is swapped back for a quarter turn:
    // 3840 × 2160 stored at 90° has a 720 × 1280 canvas and is shrunk to 1280 × 720.
    const int storedWidth = static_cast<int>(turned ? canvas.height : canvas.width);
    const int storedHeight = static_cast<int>(turned ? canvas.width : canvas.height);
    media::ScalerPtr scaler;
    media::Image shown;
    const auto show = [&] {
        media::FramePtr small =
            held->width == storedWidth && held->height == storedHeight
                ? media::cloneFrame(held.get())
                : media::shrinkFrame(held.get(), storedWidth, storedHeight, scaler);
        check(small != nullptr, sentences::kCannotAllocatePicture);
        shown = media::orient(reader.picture(std::move(small)), rotation, source.mirrored());
    };
    // The loop converts only when the held frame changes, so the first picture must be ready
    // beforehand.
    show();

    media::WriterSettings settings;
    settings.canvas = canvas;
    settings.preset = kPreviewPreset;
    settings.videoBitRate = kPreviewBitRate;
    media::Writer writer(working.openName(), settings);
    const media::PcmFormat format = media::pcmFormat();
    startMovie(writer, format);

    // Declared outside the try so that it still exists when the handler cancels the writer.
    std::optional<SoundWriter> sound;
    try {
        auto pcm = std::make_shared<const Bytes>(
            source.pcm(0, static_cast<double>(total) / kFramesPerSecond, stop));
        sound.emplace(std::move(pcm), total, writer, format);
        for (int64_t i = 0; i < total; ++i) {
            checkStop(stop);
            bool moved = false;
            // With times from 0, a 60 fps source steps two frames per output picture and only the
            // second is converted; a 24 fps source repeats some. Once `ahead` is null the last
            // frame stays.
            while (ahead &&
                   media::compareTimes(media::VideoReader::framePts(ahead.get()), reader.timeBase(),
                                       i, AVRational{1, static_cast<int>(kFramesPerSecond)}) <= 0) {
                held = std::move(ahead);
                ahead = reader.next({});
                moved = true;
            }
            if (moved) show();
            ready([&writer] { return writer.videoReady(); }, writer);
            AVFrame* buffer = writer.picture();
            check(buffer != nullptr, sentences::kCannotAllocatePicture);
            media::Image frame = media::wrapPicture(buffer);
            // Copied, not handed over, because the following output pictures may show it again.
            media::copyInto(shown, frame);
            if (!writer.appendVideo(i, i % kKeyEvery == 0)) {
                if (std::exception_ptr error = writer.writeError()) std::rethrow_exception(error);
                throw Failure(sentences::kVideoEncodingFailed);
            }
            if ((i + 1) % 15 == 0 && progress) progress(i + 1, total);
        }
        if (!writer.finishVideo()) {
            if (std::exception_ptr error = writer.error()) std::rethrow_exception(error);
            throw Failure(sentences::kVideoEncodingFailed);
        }
        check(sound->wait(kSoundWait) && writer.status() == media::WriterStatus::writing,
              sentences::kSoundTrackMissing);
        if (!writer.finish() || writer.status() != media::WriterStatus::completed) {
            if (std::exception_ptr error = writer.error()) std::rethrow_exception(error);
            throw Failure(sentences::kCannotFinishEncoding);
        }
    } catch (...) {
        writer.cancel();
        throw;
    }
    // Reported before the file is moved into place; when the total is a multiple of 15 this
    // repeats the loop's last report.
    if (progress) progress(total, total);
    working.deliver(target.string());
} catch (LibraryError& error) {
    error.explain(media::kCannotWrite);
    throw;
}

}  // namespace lumo
