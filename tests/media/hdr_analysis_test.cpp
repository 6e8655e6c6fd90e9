// The analysis sees an HLG clip as it sees its SDR twin (a dull, lightly noisy picture
// with one bright block off centre): the
// same pictures, in the working space.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "source/source.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using lumo::testing::TempDir;

std::string clip(const TempDir& dir, const std::string& name, const std::string& filter,
                 const std::string& x265) {
    std::string path = dir.file(name);
    lumo::testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "color=c=0x465a50:s=640x360:r=30:d=3,noise=alls=8,"
                               "drawbox=x=460:y=50:w=70:h=70:c=0xf0e628:t=fill",
                               "-vf", filter, "-c:v", "libx265", "-x265-params",
                               "log-level=error:keyint=15:" + x265, path});
    return path;
}

TEST(HdrAnalysis, HlgClipAndItsSdrTwinLookAlike) {
    TempDir dir;
    std::string sdr =
        clip(dir, "sdr.mp4", "format=yuv420p", "colorprim=bt709:transfer=bt709:colormatrix=bt709");
    std::string hlg =
        clip(dir, "hlg.mp4",
             "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=2020:m=2020_ncl,"
             "format=yuv420p10le",
             "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc");
    std::vector<Observation> a = analyze(Source(sdr));
    std::vector<Observation> b = analyze(Source(hlg));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 3u);
    for (size_t i = 0; i < a.size(); ++i) {
        std::printf(
            "moment %zu: luma %.1f / %.1f, detail %.2f / %.2f, focus (%.2f %.2f) / "
            "(%.2f %.2f)\n",
            i, a[i].luma, b[i].luma, a[i].detail, b[i].detail, a[i].focusX, a[i].focusY,
            b[i].focusX, b[i].focusY);
        EXPECT_NEAR(a[i].luma, b[i].luma, 5.0) << i;
        EXPECT_NEAR(a[i].detail, b[i].detail, 0.1 * a[i].detail + 0.5) << i;
        EXPECT_GT(a[i].focusX, 0.6) << i;  // the block, not the default centre
        EXPECT_NEAR(a[i].focusX, b[i].focusX, 0.05) << i;
        EXPECT_NEAR(a[i].focusY, b[i].focusY, 0.05) << i;
        int far = 0;
        for (size_t k = 0; k < a[i].signature.size(); ++k)
            far += std::llabs(a[i].signature[k] - b[i].signature[k]) > 6;
        EXPECT_LE(far, 2) << i;
    }
}

TEST(HdrAnalysis, HlgClipRendersAsTheSdrPictureInABt709Movie) {
    // A still picture held for 16 s in HLG: every frame of the movie must be the ffmpeg
    // command's own conversion of it to BT.709 (scaled to the canvas), and tagged BT.709.
    TempDir dir;
    std::string hlg = dir.file("hlg.mp4");
    lumo::testing::runOrThrow(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "smptehdbars=s=640x360:r=30:d=16", "-vf",
         "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=2020:m=2020_ncl,"
         "format=yuv420p10le",
         "-c:v", "libx265", "-x265-params",
         "log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc", hlg});
    std::string movie = dir.file("movie.mp4");
    lumo::testing::RunResult cut =
        lumo::testing::run({LUMO_CLI, "cut", hlg, "--length", "15", "-o", movie});
    ASSERT_EQ(cut.status, 0) << cut.err;
    std::string tags = lumo::testing::runOrThrow(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=color_primaries,color_transfer,color_space", "-of", "csv=p=0", movie});
    EXPECT_EQ(tags, "bt709,bt709,bt709\n");
    // The middle frame of the movie and the source's picture, both as 64 × 36 RGB.
    auto rgb = [&](const std::string& path, const std::string& filter) {
        std::string out = dir.file("frame.rgb");
        lumo::testing::runOrThrow(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "7", "-i", path, "-frames:v", "1",
             "-vf", filter + "scale=64:36:flags=area,format=rgb24", "-f", "rawvideo", out});
        return lumo::testing::readFile(out);
    };
    lumo::testing::Bytes ours = rgb(movie, "");
    lumo::testing::Bytes reference = rgb(hlg, "zscale=t=bt709:p=bt709:m=bt709:r=tv,");
    ASSERT_EQ(ours.size(), reference.size());
    ASSERT_EQ(ours.size(), 64u * 36 * 3);
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) sum += std::abs(int{ours[i]} - int{reference[i]});
    double error = sum / static_cast<double>(ours.size());
    std::printf("rendered HLG against zscale: %.2f levels\n", error);
    EXPECT_LT(error, 4.0);
}

}  // namespace
}  // namespace lumo
