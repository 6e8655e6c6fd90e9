// Media verbs: probe, sample, still, pcm — the Source operations from the command line.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "media/jpeg.h"
#include "records/errors.h"
#include "records/json.h"
#include "source/source.h"

namespace lumo::cli {
namespace {

const char* const kProbeUsage =
    "usage: lumo probe FILE...\n"
    "\n"
    "Opens each media file and prints its facts as one JSON line (width, height, seconds, fps,\n"
    "audio, still). A file that cannot be used is reported on standard error as 'FILE: reason';\n"
    "the exit status is 1 when any file failed.\n";

const char* const kSampleUsage =
    "usage: lumo sample FILE --at SECONDS --size WxH -o OUT.jpg\n"
    "\n"
    "Writes a picture of the file within 0.2 s of SECONDS, upright and stretched to exactly\n"
    "W x H pixels (1 ... 2048 each), as JPEG, and prints the time of the frame actually decoded.\n"
    "The frame is the cheapest to decode in that reach: the key frame nearest SECONDS when there\n"
    "is one, otherwise the earliest frame; a clip too slow to have any frame that close gives\n"
    "the frame on display at SECONDS. Photos give their picture at any time. OUT.jpg must not\n"
    "exist yet.\n";

const char* const kStillUsage =
    "usage: lumo still FILE [--at SECONDS] [--side PIXELS] -o OUT.jpg\n"
    "\n"
    "Writes a thumbnail whose longer side is PIXELS (default 360) taken at SECONDS (default 0;\n"
    "never later than 40 ms before the end of a video), as JPEG. OUT.jpg must not exist yet.\n";

const char* const kPcmUsage =
    "usage: lumo pcm FILE --start SECONDS --duration SECONDS -o OUT.wav\n"
    "\n"
    "Writes DURATION seconds (at most 45.01) of the file's sound from START as a WAV file:\n"
    "48000 Hz, stereo, 16-bit, silence where the file has no sound. OUT.wav must not exist yet.\n";

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Size parseSize(const std::string& value) {
    size_t x = value.find_first_of("xX");
    if (x == std::string::npos) throw UsageError("--size must be WxH, e.g. 448x252");
    return Size{Args::toInt(value.substr(0, x), "--size"),
                Args::toInt(value.substr(x + 1), "--size")};
}

int runProbe(const std::vector<std::string>& arguments) {
    Args args(arguments, {});
    if (args.help()) {
        std::cout << kProbeUsage;
        return 0;
    }
    const auto& files = args.positional();
    if (files.empty()) throw UsageError("at least one media file is required");
    if (files.size() == 1) {
        std::cout << toJson(Source(files.front()).info()).dump() << std::endl;
        return 0;
    }
    int status = 0;
    for (const std::string& file : files) {
        try {
            std::cout << toJson(Source(file).info()).dump() << std::endl;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            std::cerr << file << ": " << failureText(error).value_or("") << std::endl;
            status = 1;
        }
    }
    return status;
}

int runSample(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--at", "--size", "-o"});
    if (args.help()) {
        std::cout << kSampleUsage;
        return 0;
    }
    if (args.positional().size() != 1) throw UsageError("exactly one media file is required");
    double at = Args::toDouble(args.require("--at"), "--at");
    Size size = parseSize(args.require("--size"));
    std::string out = args.require("-o");
    checkOutput(out);
    Sample sample = Source(args.positional().front()).sample(at, size.width, size.height);
    writeFile(out, text(sample.jpeg));
    char line[64];
    std::snprintf(line, sizeof line, "%.6f", sample.at);
    std::cout << line << std::endl;
    return 0;
}

int runStill(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--at", "--side", "-o"});
    if (args.help()) {
        std::cout << kStillUsage;
        return 0;
    }
    if (args.positional().size() != 1) throw UsageError("exactly one media file is required");
    double at = args.has("--at") ? Args::toDouble(*args.get("--at"), "--at") : 0;
    int64_t side = args.has("--side") ? Args::toInt(*args.get("--side"), "--side") : 360;
    if (side < 1) throw UsageError("--side takes a whole number of pixels, at least 1");
    std::string out = args.require("-o");
    checkOutput(out);
    media::Image image = still(args.positional().front(), at, side);
    writeFile(out, text(media::encodeJpeg(image)));
    return 0;
}

int runPcm(const std::vector<std::string>& arguments) {
    Args args(arguments, {"--start", "--duration", "-o"});
    if (args.help()) {
        std::cout << kPcmUsage;
        return 0;
    }
    if (args.positional().size() != 1) throw UsageError("exactly one media file is required");
    double start = Args::toDouble(args.require("--start"), "--start");
    double duration = Args::toDouble(args.require("--duration"), "--duration");
    std::string out = args.require("-o");
    checkOutput(out);
    Bytes pcm = Source(args.positional().front()).pcm(start, duration);
    writeFile(out, text(wave(pcm)));
    return 0;
}

const Registration probeVerb{
    Verb{"probe", "print the facts of media files as JSON", kProbeUsage, runProbe}};
const Registration sampleVerb{
    Verb{"sample", "write the picture of a media file at a time as JPEG", kSampleUsage, runSample}};
const Registration stillVerb{
    Verb{"still", "write a thumbnail of a media file as JPEG", kStillUsage, runStill}};
const Registration pcmVerb{
    Verb{"pcm", "write a stretch of a media file's sound as WAV", kPcmUsage, runPcm}};

}  // namespace
}  // namespace lumo::cli
