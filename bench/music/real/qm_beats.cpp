// Queen Mary's beat tracker (Debian's libqm-dsp: the complex spectral difference onset function,
// TempoTrackV2's tempo and beats, DownBeat's bar lines), set up as its own bar-and-beat tracker
// sets it up, for comparison with ours on the same songs (bench_music_real --qm).

#include "qm_beats.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/DownBeat.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>

namespace lumo::bench {

music::Beats qmBeats(const std::vector<float>& mono, int rate, int meter) {
    music::Beats out;
    // Steps of about 11.6 ms (512 samples at 44.1 kHz, what the tempo tracker's ranges assume),
    // a multiple of the decimation factor.
    const int factor = 4;  // 12 kHz to 3 kHz for the bar lines
    const auto step = static_cast<unsigned>(std::lround(0.01161 * rate / factor) * factor);
    DFConfig config{};
    config.stepSize = step;
    config.frameLength = 2 * step;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1;
    config.whiteningFloor = -1;
    DetectionFunction detection(config);
    DownBeat downBeat(static_cast<float>(rate), factor, step);
    downBeat.setBeatsPerBar(meter);
    std::vector<double> frame(config.frameLength);
    std::vector<float> block(step);
    std::vector<double> df;
    for (size_t at = 0; at + config.frameLength <= mono.size(); at += step) {
        for (size_t i = 0; i < config.frameLength; ++i) frame[i] = mono[at + i];
        df.push_back(detection.processTimeDomain(frame.data()));
        for (size_t i = 0; i < step; ++i) block[i] = mono[at + i];
        downBeat.pushAudioBlock(block.data());
    }
    if (df.size() < 4) return out;
    // The first two values carry the phase history's start.
    std::vector<double> onsets(df.begin() + 2, df.end());
    TempoTrackV2 tracker(static_cast<float>(rate), step);
    std::vector<double> periods(onsets.size(), 0.0);  // the tracker fills it in place
    std::vector<double> tempi;
    tracker.calculateBeatPeriod(onsets, periods, tempi, 120.0, false);
    std::vector<double> beats;
    tracker.calculateBeats(onsets, periods, beats, 0.9, 4.0);
    for (double b : beats) {
        // Frame (b + 2) begins at (b + 2) × step; its centre is a step later.
        out.times.push_back(((b + 2) * step + step) / static_cast<double>(rate));
    }
    if (out.times.size() >= 2) {
        std::vector<double> gaps;
        for (size_t i = 1; i < out.times.size(); ++i)
            gaps.push_back(out.times[i] - out.times[i - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        out.tempo = 60 / gaps[gaps.size() / 2];
    }
    size_t length = 0;
    const float* audio = downBeat.getBufferedAudio(length);
    std::vector<double> beatFrames;
    for (double b : beats) beatFrames.push_back(b + 2);
    std::vector<int> downs;
    if (beatFrames.size() > 2) downBeat.findDownBeats(audio, length, beatFrames, downs);
    for (int i : downs) {
        if (i >= 0 && static_cast<size_t>(i) < out.times.size())
            out.downbeats.push_back(out.times[i]);
    }
    out.meter = meter;
    out.confidence = 1;
    out.start = out.times.empty() ? 0 : out.times.front();
    return out;
}

}  // namespace lumo::bench
