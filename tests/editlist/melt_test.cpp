// The MLT form rendered by MLT's own `melt` and compared, frame by frame, with our render of the
// same plan: the same framing (SSIM), the same shot boundaries, the same length, the same gains.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "editlist/editlist.h"
#include "editlist/fixtures.h"
#include "editlist/xml.h"
#include "media/ffmpeg.h"
#include "records/json.h"
#include "render/motion.h"
#include "render/render.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using testing::runOrThrow;
using testing::TempDir;

// Per-frame SSIM (all planes) as the ffmpeg command's ssim filter measures it, for several
// pairings of two movies in one decoding of each: {first, second, shift} compares frame k of
// movie `first` (0 or 1) with frame k + shift of movie `second`.
struct Pairing {
    int first;
    int second;
    int shift;
};

std::vector<std::vector<double>> ssim(const std::string& a, const std::string& b,
                                      const std::vector<Pairing>& pairings,
                                      const std::string& folder) {
    std::vector<int> uses(2, 0);
    for (const Pairing& p : pairings) {
        ++uses[p.first];
        ++uses[p.second];
    }
    std::string graph;
    for (int m = 0; m < 2; ++m) {
        graph += "[" + std::to_string(m) + ":v]split=" + std::to_string(uses[m]);
        for (int k = 0; k < uses[m]; ++k)
            graph += "[m" + std::to_string(m) + "_" + std::to_string(k) + "]";
        graph += ";";
    }
    std::vector<int> next(2, 0);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-i", a, "-i", b};
    std::string maps;
    for (size_t i = 0; i < pairings.size(); ++i) {
        const Pairing& p = pairings[i];
        const std::string x =
            "[m" + std::to_string(p.first) + "_" + std::to_string(next[p.first]++) + "]";
        const std::string y =
            "[m" + std::to_string(p.second) + "_" + std::to_string(next[p.second]++) + "]";
        const std::string tag = std::to_string(i);
        graph += y + "trim=start_frame=" + std::to_string(p.shift) + ",setpts=PTS-STARTPTS[y" +
                 tag + "];" + x + "[y" + tag + "]ssim=stats_file=" + folder + "/ssim" + tag +
                 ".txt[s" + tag + "];";
    }
    graph.pop_back();
    argv.insert(argv.end(), {"-filter_complex", graph});
    for (size_t i = 0; i < pairings.size(); ++i) {
        argv.insert(argv.end(), {"-map", "[s" + std::to_string(i) + "]", "-f", "null", "-"});
    }
    runOrThrow(argv);
    std::vector<std::vector<double>> all;
    for (size_t i = 0; i < pairings.size(); ++i) {
        std::ifstream in(folder + "/ssim" + std::to_string(i) + ".txt");
        std::vector<double> values;
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("All:");
            if (at != std::string::npos) values.push_back(std::stod(line.substr(at + 4)));
        }
        all.push_back(std::move(values));
    }
    return all;
}

// The plan as melt plays its MLT project `name`.mlt (H.264 at ultrafast, with `consumer`
// options added) and as our render makes it at ultrafast: {melt's movie, ours}.
std::pair<std::string, std::string> meltAndOurs(const Plan& plan,
                                                const std::map<std::string, Source>& sources,
                                                const TempDir& dir, const std::string& name,
                                                const std::vector<std::string>& consumer) {
    const std::string project = dir.file(name + ".mlt");
    writeEditList(plan, sources, EditListFormat::mlt, project, name);
    const std::string ours = dir.file("ours.mp4");
    RenderSettings fast;
    fast.preset = "ultrafast";
    fast.diagnostics = nullptr;
    render(plan, sources, ours, {}, fast);
    const std::string theirs = dir.file("melt.mp4");
    std::vector<std::string> command = {
        "melt",           "-quiet",          project, "-consumer", "avformat:" + theirs,
        "vcodec=libx264", "preset=ultrafast"};
    command.insert(command.end(), consumer.begin(), consumer.end());
    command.push_back("real_time=-2");
    runOrThrow(command);
    return {theirs, ours};
}

int64_t frameCount(const std::string& movie) {
    return std::stoll(
        runOrThrow({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", movie}));
}

// Root mean square of the left channel between two times, 16-bit full scale = 1.
double rms(const std::vector<uint8_t>& pcm, double from, double to) {
    const auto* values = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t first = static_cast<size_t>(from * 48000) * 2;
    const size_t last = std::min(static_cast<size_t>(to * 48000) * 2, pcm.size() / 2);
    double sum = 0;
    size_t n = 0;
    for (size_t i = first; i < last; i += 2, ++n) sum += double(values[i]) * values[i];
    return n ? std::sqrt(sum / n) / 32768.0 : 0;
}

TEST(Melt, PlaysTheEditAsOurRenderDoes) {
    media::quietLibraryLogging();
    const auto& f = test::editFixtures();
    const Plan plan = test::portraitPlan();
    TempDir dir;
    const auto [theirs, ours] = meltAndOurs(plan, f.sources, dir, "剪辑 - V1", {"acodec=aac"});

    // The same length.
    ASSERT_EQ(frameCount(theirs), 450);
    // Movie 0 is MLT's, movie 1 ours. A source of another rate may show its neighbouring
    // picture a frame apart: MLT's frame k is compared with our k - 1, k and k + 1. Our own
    // movie against itself three frames on says how unlike two shots look at a boundary.
    const auto measured =
        ssim(theirs, ours, {{0, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 3}}, dir.path());
    const std::vector<double>& same = measured[0];
    const std::vector<double>& later = measured[1];
    const std::vector<double>& earlier = measured[2];
    const std::vector<double>& shifted = measured[3];
    auto near = [&](int64_t k) {
        double best = same.at(static_cast<size_t>(k));
        if (k + 1 < static_cast<int64_t>(same.size())) best = std::max(best, later.at(k));
        if (k > 0) best = std::max(best, earlier.at(static_cast<size_t>(k - 1)));
        return best;
    };
    ASSERT_EQ(same.size(), 450u);

    int64_t at = 0;
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        const Shot& shot = plan.shots[i];
        SCOPED_TRACE("shot " + std::to_string(i) + " from " +
                     fs::path(f.files[std::stoul(shot.asset)]).filename().string());
        const int64_t middle = at + shot.frames / 2;
        std::cout << "shot " << i << " middle frame " << middle << " SSIM " << same[middle]
                  << " (within a frame " << near(middle) << ")"
                  << (shot.caption.empty() ? "" : " caption") << "\n";
        // The same framing: the middle frame alike, captions aside.
        if (shot.caption.empty()) {
            EXPECT_GE(near(middle), 0.9);
        }
        if (i > 0) {
            // The same boundary, give or take a frame: two frames before it and one after it
            // both show the right shot, while the two shots themselves look unalike.
            const bool captions = !shot.caption.empty() || !plan.shots[i - 1].caption.empty();
            const double floor = captions ? 0.85 : 0.9;
            EXPECT_GE(near(at - 2), floor) << "frame " << at - 2;
            EXPECT_GE(near(at + 1), floor) << "frame " << at + 1;
            EXPECT_LT(shifted[at - 2], 0.75) << "shots " << i - 1 << " and " << i << " look alike";
        }
        at += shot.frames;
    }

    // The same gains: each shot's sound as loud in both (the middle of each shot; our render
    // fades the first and last 10 ms).
    const std::vector<uint8_t> soundOurs = testing::ffmpegPcm(ours);
    const std::vector<uint8_t> soundTheirs = testing::ffmpegPcm(theirs);
    at = 0;
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        const Shot& shot = plan.shots[i];
        const double from = (at + 5) / 30.0, to = (at + shot.frames - 5) / 30.0;
        const double a = rms(soundOurs, from, to), b = rms(soundTheirs, from, to);
        std::cout << "shot " << i << " sound rms ours " << a << " melt " << b << "\n";
        if (f.sources.at(shot.asset).info().audio) {
            EXPECT_NEAR(b / a, 1.0, 0.1) << "shot " << i;
        } else {
            EXPECT_LT(b, 1e-3) << "shot " << i;
        }
        at += shot.frames;
    }
}

// A zooming photo: its zoom travels as keyframes (MLT, Kdenlive) and metadata (OTIO), and melt
// plays the MLT keyframes as our render draws the zoom: the first frame the framing, the last
// the focus magnified, unlike the first.
TEST(Melt, PlaysAPhotosZoom) {
    media::quietLibraryLogging();
    const auto& f = test::editFixtures();
    // The shortest movie, all of it one photo.
    Shot shot{"4", 0, 450, 0.3, 0.35, 1.0, ""};
    shot.motion = kZoomMotion;
    const Plan plan{"16:9", {shot}};
    const Edit edit = describeEdit(plan, f.sources, "缩放");
    ASSERT_EQ(edit.shots.size(), 1u);
    const EditShot& s = edit.shots[0];
    ASSERT_TRUE(s.zoomEnd);
    EXPECT_NEAR(s.zoomEnd->width, s.window.width / kMostZoom, 1e-9);
    EXPECT_NEAR(s.zoomEnd->height, s.window.height / kMostZoom, 1e-9);

    // The keyframes in both MLT forms: the first frame (nearly) the canvas, the last enlarged
    // by the zoom about the focus.
    const std::string mlt = mltText(edit);
    const std::string kdenlive = kdenliveText(edit);
    EXPECT_NE(mlt.find("<property name=\"mlt_service\">affine</property>"), std::string::npos);
    EXPECT_NE(kdenlive.find("<property name=\"kdenlive_id\">pan_zoom</property>"),
              std::string::npos);
    for (const std::string& text : {mlt, kdenlive}) {
        const std::string rects = mlt::zoomRects(s, edit.canvas);
        EXPECT_NE(text.find(">" + rects + "<"), std::string::npos);
    }
    const std::string rects = mlt::zoomRects(s, edit.canvas);
    double x0, y0, w0, h0, x1, y1, w1, h1;
    ASSERT_EQ(std::sscanf(rects.c_str(), "0=%lf %lf %lf %lf", &x0, &y0, &w0, &h0), 4);
    const size_t lastKey = rects.rfind(";449=");
    ASSERT_NE(lastKey, std::string::npos);
    ASSERT_EQ(std::sscanf(rects.c_str() + lastKey, ";449=%lf %lf %lf %lf", &x1, &y1, &w1, &h1), 4);
    // (The crop is in whole, even pixels of the photo, the window fractional: a few canvas
    // pixels apart on this small photo.)
    EXPECT_NEAR(x0, 0, 7);
    EXPECT_NEAR(y0, 0, 7);
    EXPECT_NEAR(w0, edit.canvas.width, 14);
    EXPECT_NEAR(w1 / w0, kMostZoom, 0.01);
    EXPECT_NEAR(h1 / h0, kMostZoom, 0.01);
    EXPECT_LT(x1, -1);  // moved left and up: the focus lies left of and above the centre
    EXPECT_LT(y1, -1);
    EXPECT_GT(x1 + w1, edit.canvas.width + 1);  // still covering the canvas
    EXPECT_GT(y1 + h1, edit.canvas.height + 1);

    // OTIO: the zoom as the clip's metadata.
    const Json otio = Json::parse(otioText(edit));
    const Json& clip = otio["tracks"]["children"][0]["children"][0];
    ASSERT_TRUE(clip["metadata"]["lumo"].contains("motion"));
    const Json& motion = clip["metadata"]["lumo"]["motion"];
    EXPECT_EQ(motion["kind"], "zoom");
    EXPECT_DOUBLE_EQ(motion["zoom"].get<double>(), kMostZoom);
    EXPECT_DOUBLE_EQ(motion["start"]["width"].get<double>(), s.window.width);
    EXPECT_DOUBLE_EQ(motion["end"]["left"].get<double>(), s.zoomEnd->left);
    EXPECT_DOUBLE_EQ(motion["end"]["height"].get<double>(), s.zoomEnd->height);

    // Without the zoom, none of it.
    Plan still = plan;
    still.shots[0].motion.clear();
    const Edit stillEdit = describeEdit(still, f.sources, "缩放");
    EXPECT_FALSE(stillEdit.shots[0].zoomEnd);
    EXPECT_EQ(mltText(stillEdit).find("affine"), std::string::npos);
    EXPECT_EQ(kdenliveText(stillEdit).find("affine"), std::string::npos);
    EXPECT_EQ(otioText(stillEdit).find("\"motion\""), std::string::npos);

    // melt against our render: each end of the shot alike, and the last frame unlike the first.
    TempDir dir;
    const auto [theirs, ours] = meltAndOurs(plan, f.sources, dir, "缩放", {"qp=10"});
    ASSERT_EQ(frameCount(theirs), 450);
    // {melt, ours} frame by frame; ours first against melt's last; ours first against ours last.
    const auto measured = ssim(theirs, ours, {{0, 1, 0}, {1, 0, 449}, {1, 1, 449}}, dir.path());
    const std::vector<double>& same = measured[0];
    ASSERT_EQ(same.size(), 450u);
    ASSERT_FALSE(measured[1].empty());
    const double meltLastOursFirst = measured[1][0];
    const double oursLastOursFirst = measured[2].at(0);
    std::cout << "zoom SSIM melt/ours first " << same[0] << " middle " << same[225] << " last "
              << same[449] << "; melt last/ours first " << meltLastOursFirst
              << "; ours last/ours first " << oursLastOursFirst << "\n";
    EXPECT_GE(same[0], 0.9);
    EXPECT_GE(same[225], 0.9);
    EXPECT_GE(same[449], 0.9);
    EXPECT_LT(meltLastOursFirst, same[449] - 0.03);
    EXPECT_LT(oursLastOursFirst, same[449] - 0.03);
}

}  // namespace
}  // namespace lumo
