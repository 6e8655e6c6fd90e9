#!/usr/bin/env python3
"""The benchmark edit: a 45 s 9:16 (or 16:9) plan of 14 shots from two 60 s 1080p clips, with
captions on three shots, written both as a lumo plan and as the equivalent ffmpeg command (trim,
crop at the focus, scale, drawbox + drawtext, gain and fades, concat, the same x264/AAC settings).

ORDER "spread" is the first edit: 14 shots alternating between the clips, each clip's shots 8 s
apart. "cut" and "alternating" are the shots an automatic cut of the two clips chooses (gaps of
one to eight seconds within a clip, some with no key frame between), in the cut's order (by
clip, then time) and alternating between the clips (as an assistant's plan may be). Two ffmpeg commands do the
edit: "seek", one seeking input per shot (each decodes only its range and its lead-in), and
"linear", one input per clip decoded once from the start, every shot trimmed in the filter graph.

usage: edit.py WORK_DIR PRESET [CAPTIONS=1] [RATIO=9:16] [ORDER=spread] [FFMPEG=seek]
writes WORK_DIR/plan.json and WORK_DIR/ffmpeg.args (one argument a line, output path last).
"""
import json
import sys

work, preset = sys.argv[1], sys.argv[2]
with_captions = len(sys.argv) < 4 or sys.argv[3] != "0"
ratio = sys.argv[4] if len(sys.argv) > 4 else "9:16"
order = sys.argv[5] if len(sys.argv) > 5 else "spread"
linear = (sys.argv[6] if len(sys.argv) > 6 else "seek") == "linear"
assert order in ("spread", "alternating", "cut")
W, H = (1080, 1920) if ratio == "9:16" else (1920, 1080)
SRC_W, SRC_H = 1920, 1080
# The caption face (Bold); face 0 of the collection carries the same glyphs at the same weight.
FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"

lengths = [96] * 12 + [99, 99]  # 1350 frames
assert sum(lengths) == 1350
captions = {2: "海边的早晨", 6: "我们出发了", 11: "回家路上"} if with_captions else {}
shots = []
for i, frames in enumerate(lengths):
    asset = str(i % 2)
    start = 60 + i * 120  # spread over each 60 s clip
    if order != "spread":
        # where an automatic cut of the two clips puts its shots
        starts = {"0": [40, 261, 536, 831, 1012, 1300, 1592], "1": [0, 261, 412, 536, 771, 891, 1222]}
        start = starts[asset][i // 2]
    shots.append({
        "asset": asset, "start": start, "frames": frames,
        "focusX": [0.5, 0.2, 0.8, 0.35, 0.65][i % 5], "focusY": 0.5,
        "gain": [1.0, 0.8, 0.6][i % 3], "caption": captions.get(i, ""),
    })
if order == "cut":
    shots.sort(key=lambda shot: (shot["asset"], shot["start"]))
with open(f"{work}/plan.json", "w") as out:
    json.dump({"ratio": ratio, "shots": shots}, out, ensure_ascii=False)

# The same edit for the ffmpeg command: one seeking input per shot, so each decodes only its range,
# or one input per clip, split into its shots and trimmed.
args = ["-nostdin", "-v", "error", "-y"]
chains, labels = [], []
if linear:
    for clip in ("a", "b"):
        args += ["-i", f"{work}/{clip}.mp4"]
    for asset in ("0", "1"):
        uses = [i for i, shot in enumerate(shots) if shot["asset"] == asset]
        chains.append(f"[{asset}:v]split={len(uses)}" + "".join(f"[sv{i}]" for i in uses))
        chains.append(f"[{asset}:a]asplit={len(uses)}" + "".join(f"[sa{i}]" for i in uses))
else:
    for shot in shots:
        clip = f"{work}/{'a' if shot['asset'] == '0' else 'b'}.mp4"
        args += ["-ss", f"{shot['start'] / 30:.6f}", "-t", f"{shot['frames'] / 30 + 0.1:.6f}", "-i", clip]
for i, shot in enumerate(shots):
    n = shot["frames"]
    if linear:
        first = shot["start"]
        vin = f"[sv{i}]trim=start_frame={first}:end_frame={first + n},setpts=PTS-STARTPTS"
        ain = (f"[sa{i}]atrim=start_sample={1600 * first}:end_sample={1600 * (first + n)},"
               "asetpts=PTS-STARTPTS")
    else:
        vin = f"[{i}:v]trim=end_frame={n},setpts=PTS-STARTPTS"
        ain = f"[{i}:a]atrim=end_sample={1600 * n},asetpts=PTS-STARTPTS"
    scale = max(W / SRC_W, H / SRC_H)
    view_w = W / scale
    left = min(SRC_W - view_w, max(SRC_W * shot["focusX"] * scale - W / 2, 0) / scale)
    crop_w = min(SRC_W, int(round(view_w))) & ~1
    video = (f"{vin},crop={crop_w}:{SRC_H}:{int(round(left)) & ~1}:0,scale={W}:{H}:flags=bicubic,setsar=1")
    if shot["caption"]:
        text = shot["caption"]
        text_w = 54 * len(text)  # full-width characters
        s = min(1, 0.84 * W / text_w)
        x0, y0 = (W - s * text_w) / 2, H * 0.1
        box_h = s * 48 + 28
        video += (f",drawbox=x={x0 - 18:.1f}:y={H - (y0 - 16) - box_h:.1f}:w={s * text_w + 36:.1f}"
                  f":h={box_h:.1f}:color=black@0.64:t=fill"
                  f",drawtext=fontfile={FONT}:text='{text}':fontsize={54 * s:.1f}:fontcolor=white"
                  f":x={x0:.1f}:y={H - y0:.1f}-ascent")
    chains.append(video + f"[v{i}]")
    seconds = n / 30
    chains.append(f"{ain},volume={shot['gain']},"
                  f"afade=t=in:d=0.01,afade=t=out:st={seconds - 0.01:.6f}:d=0.01[a{i}]")
    labels.append(f"[v{i}][a{i}]")
graph = ";".join(chains) + ";" + "".join(labels) + f"concat=n={len(shots)}:v=1:a=1[v][a]"
args += ["-filter_complex", graph, "-map", "[v]", "-map", "[a]",
         "-c:v", "libx264", "-preset", preset, "-b:v", "10M", "-bf", "0", "-pix_fmt", "yuv420p",
         "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-r", "30",
         "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
         f"{work}/ffmpeg.mp4"]
with open(f"{work}/ffmpeg.args", "w") as out:
    out.write("\n".join(args) + "\n")
