#include "fuzz/entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/instance_wire.h"
#include "assistant/text.h"
#include "assistant/zephra.h"
#include "media/jpeg.h"
#include "media/photo.h"
#include "records/errors.h"
#include "records/json.h"
#include "reel/reel.h"
#include "reel/reel_file.h"
#include "render/render.h"
#include "render/text.h"
#include "service/client.h"
#include "source/source.h"

namespace lumo::fuzz {

namespace {

std::string asText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

// Runs `work`; our own refusals end it quietly, anything else escapes to the fuzzer.
template <class Work>
void refusable(Work&& work) {
    try {
        work();
    } catch (const Failure&) {
    } catch (const LibraryError&) {
    }
}

// A scratch file of this process under $TMPDIR (or /tmp), rewritten for every input.
std::string scratch(const std::string& extension, const uint8_t* data, size_t size) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/lumo-fuzz-" +
                       std::to_string(::getpid()) + "." + extension;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) broken("scratch file");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) broken("scratch write");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

// A plan the render would refuse before opening any media: a finding when it came from a cut.
void renderable(const Plan& plan, const char* what) {
    try {
        checkPlanLimits(plan);
        for (const Shot& shot : plan.shots) checkShotValues(shot);
    } catch (const Failure&) {
        broken(what);
    }
}

}  // namespace

void reel(const uint8_t* data, size_t size) {
    refusable([&] {
        const ReelFile file = reelFileFromJson(parseJson(asText(data, size), "reel"), "reel");
        // What the file says must come back the same when written again.
        const ReelFile again = reelFileFromJson(reelFileJson(file.reel, file.files), "reel");
        if (again.reel.order != file.reel.order || again.files != file.files)
            broken("a reel written again reads differently");
        struct Ask {
            int64_t seconds;
            const char* ratio;
            int64_t rhythm;
        };
        for (const Ask ask : {Ask{15, "16:9", 1}, Ask{45, "9:16", 2}, Ask{30, "16:9", 0}}) {
            refusable([&] {
                const Plan cut = file.reel.cut(ask.seconds, ask.ratio, ask.rhythm);
                renderable(cut, "a cut the render refuses");
                if (!cut.shots.empty()) {
                    refusable([&] {
                        renderable(replaceShot(file.reel, cut, cut.shots.size() / 2),
                                   "a replacement the render refuses");
                    });
                }
            });
        }
    });
}

void plan(const uint8_t* data, size_t size) {
    refusable([&] {
        const Plan plan = planFromJson(parseJson(asText(data, size), "plan"), "plan");
        const Plan again = planFromJson(toJson(plan), "plan");
        if (!(again == plan)) broken("a plan written again reads differently");
        checkPlanLimits(plan);
        for (const Shot& shot : plan.shots) checkShotValues(shot);
    });
}

void answer(const uint8_t* data, size_t size) {
    const std::string body = asText(data, size);
    refusable([&] {
        const Json reply = parseJson(body, "answer");
        refusable([&] { LumoAPI::strings(reply); });
        refusable([&] { LumoAPI::flags(reply); });
        const ZephraJob::Answer read = answerFromJson(reply, "answer");
        if (!read.plan) return;
        ZephraJob fresh;
        fresh.files = {"a", "b", "c"};
        fresh.frames = 450;
        fresh.ratio = "16:9";
        refusable([&] { fresh.verify(*read.plan); });
        ZephraJob revision = fresh;
        revision.frames = 0;
        for (const Shot& shot : read.plan->shots) revision.frames += shot.frames;
        revision.previous = *read.plan;
        revision.target = static_cast<int64_t>(read.plan->shots.size()) / 2;
        refusable([&] { revision.verify(*read.plan); });
    });
    // Base64 as the replies carry pictures and clips.
    if (const auto bytes = unbase64(body)) {
        if (base64(*bytes) != body) broken("Base64 read back differently");
    }
}

void wire(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const shell::OpenRead read = shell::readOpenRequest(bytes);
    if (read.state != shell::OpenRead::State::complete) return;
    if (read.used > size) broken("a request longer than its bytes");
    if (shell::openRequest(read.names) != bytes.substr(0, read.used))
        broken("a request written again differs");
}

void caption(const uint8_t* data, size_t size) {
    const std::string line = asText(data, size);
    const int64_t count = characters(line);
    if (count < 0 || static_cast<size_t>(count) > size) broken("more characters than bytes");
    // The repair of text that is not UTF-8: always writable as JSON, and no change to text that
    // already is.
    const std::string repaired = validUtf8(line);
    Json(repaired).dump();
    bool wellFormed = true;
    try {
        Json(line).dump();
    } catch (const nlohmann::json::exception&) {
        wellFormed = false;
    }
    if (wellFormed != (repaired == line)) broken("UTF-8 repaired wrongly");
    const char* problem = captionTextProblem(line);
    refusable([&] { checkCaption(line); });
    if (!problem && count <= kMostCaptionCharacters) {
        try {
            checkCaption(line);
        } catch (const Failure&) {
            broken("a caption refused without a reason");
        }
    }
    text::scalars(line);
    text::hasLineBreak(line);
    const std::string trimmed = text::trimmed(line);
    if (trimmed.size() > line.size()) broken("trimming made text longer");
    text::same(line, trimmed);
}

void exif(const uint8_t* data, size_t size) {
    const int tag = media::exifOrientationTag(data, size);
    const int orientation = media::jpegOrientation(data, size);
    if (tag < 1 || tag > 8 || orientation < 1 || orientation > 8) broken("orientation out of 1 … 8");
    media::jpegIccProfile(data, size);
    media::jpegHasAdobeMarker(data, size);
}

void photo(const uint8_t* data, size_t size) {
    if (size < 1) return;
    static const media::PhotoKind kinds[] = {media::PhotoKind::Jpeg, media::PhotoKind::Png,
                                             media::PhotoKind::Heic};
    const media::PhotoKind kind = kinds[data[0] % 3];
    const std::string path = scratch("photo", data + 1, size - 1);
    const media::Photo read = media::readPhoto(path, kind);
    if (read.image && (read.image->width() < 1 || read.image->height() < 1))
        broken("an empty picture");
    if (kind == media::PhotoKind::Jpeg) refusable([&] { media::decodeJpeg(data + 1, size - 1); });
}

void probe(const uint8_t* data, size_t size) {
    if (size < 1) return;
    static const char* extensions[] = {"mp4", "mov", "png", "jpg", "heic"};
    const std::string path = scratch(extensions[data[0] % 5], data + 1, size - 1);
    refusable([&] {
        const Source source(path);
        const Info& info = source.info();
        if (info.width < 1 || info.height < 1) broken("a source without a size");
        if (info.still) {
            refusable([&] { source.photo(); });
        } else {
            refusable([&] { source.sample(0, 32, 18); });
        }
    });
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all{{"reel", reel},       {"plan", plan},
                                         {"answer", answer},   {"wire", wire},
                                         {"caption", caption}, {"exif", exif},
                                         {"photo", photo},     {"probe", probe}};
    return all;
}

}  // namespace lumo::fuzz
