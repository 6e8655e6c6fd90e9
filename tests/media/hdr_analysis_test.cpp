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
    lumo::testing::runOrThrow(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "color=c=0x465a50:s=640x360:r=30:d=3,noise=alls=8,"
         "drawbox=x=460:y=50:w=70:h=70:c=0xf0e628:t=fill",
         "-vf", filter, "-c:v", "libx265", "-x265-params",
         "log-level=error:keyint=15:" + x265, path});
    return path;
}

TEST(HdrAnalysis, HlgClipAndItsSdrTwinLookAlike) {
    TempDir dir;
    std::string sdr = clip(dir, "sdr.mp4", "format=yuv420p",
                           "colorprim=bt709:transfer=bt709:colormatrix=bt709");
    std::string hlg = clip(
        dir, "hlg.mp4",
        "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=2020:m=2020_ncl,"
        "format=yuv420p10le",
        "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc");
    std::vector<Observation> a = analyze(Source(sdr));
    std::vector<Observation> b = analyze(Source(hlg));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 3u);
    for (size_t i = 0; i < a.size(); ++i) {
        std::printf("moment %zu: luma %.1f / %.1f, detail %.2f / %.2f, focus (%.2f %.2f) / "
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

}  // namespace
}  // namespace lumo
