#include "editlist/editlist.h"

#include <cctype>
#include <filesystem>
#include <set>

#include "media/file.h"
#include "records/errors.h"
#include "render/render.h"
#include "render/title.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

const Source& sourceOf(const std::map<std::string, Source>& sources, const Shot& shot) {
    auto found = sources.find(shot.asset);
    check(found != sources.end(), "素材不存在");
    return found->second;
}

// The range checks render makes of a shot against its source.
void checkRange(const Shot& shot, const Info& info) {
    if (info.still) {
        check(shot.start == 0, "源片长度不足");
    } else {
        check(static_cast<double>(shot.start + shot.frames) <= info.seconds * 30 + 0.001,
              "源片长度不足");
    }
}

std::string absolute(const std::string& path) {
    std::error_code error;
    fs::path full = fs::absolute(fs::path(path), error);
    if (error) full = fs::path(path);
    return full.lexically_normal().string();
}

// A reel name from a file name: its ASCII letters and digits before the extension, upper case,
// at most 8; made unique with a number in its last places.
std::string reelName(const std::string& fileName, const std::set<std::string>& taken) {
    std::string base;
    for (char c : fs::path(fileName).stem().string()) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalnum(u) && base.size() < 8) {
            base += static_cast<char>(std::toupper(u));
        }
    }
    if (base.empty()) base = "REEL";
    if (!taken.count(base)) return base;
    for (int n = 2;; ++n) {
        const std::string number = std::to_string(n);
        std::string name = base.substr(0, 8 - std::min<size_t>(number.size(), 8)) + number;
        if (!taken.count(name)) return name;
    }
}

}  // namespace

std::optional<EditListFormat> editListFormat(std::string_view name) {
    if (name == "otio") return EditListFormat::otio;
    if (name == "mlt") return EditListFormat::mlt;
    if (name == "edl") return EditListFormat::edl;
    return std::nullopt;
}

const char* editListExtension(EditListFormat format) {
    switch (format) {
        case EditListFormat::otio:
            return ".otio";
        case EditListFormat::mlt:
            return ".mlt";
        case EditListFormat::edl:
            return ".edl";
    }
    return "";
}

std::string fileUrl(const std::string& path) {
    static const char* digits = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : absolute(path)) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x80 && std::isalnum(u)) || c == '-' || c == '.' || c == '_' || c == '~' ||
            c == '/') {
            url += c;
        } else {
            url += '%';
            url += digits[u >> 4];
            url += digits[u & 0x0F];
        }
    }
    return url;
}

Edit describeEdit(const Plan& plan, const std::map<std::string, Source>& sources,
                  const std::string& name, std::stop_token stop) {
    Edit edit;
    edit.name = name;
    edit.ratio = plan.ratio;
    edit.total = checkPlanLimits(plan);
    edit.canvas = canvasOf(plan.ratio);
    // Every shot checked before any source is decoded, in render's order.
    for (const Shot& shot : plan.shots) {
        const Source& source = sourceOf(sources, shot);
        about(source.path(), [&] {
            checkShotValues(shot);
            checkRange(shot, source.info());
        });
    }
    std::set<std::string> taken;
    int64_t at = 0;
    for (const Shot& shot : plan.shots) {
        checkStop(stop);
        const Source& source = sourceOf(sources, shot);
        EditShot out;
        out.shot = shot;
        out.path = absolute(source.path());
        out.name = fs::path(out.path).filename().string();
        out.info = source.info();
        out.at = at;
        about(source.path(), [&] { out.trim = source.matte(shot, edit.canvas, stop); });
        const double width = static_cast<double>(out.info.width);
        const double height = static_cast<double>(out.info.height);
        out.window = frameWindow(width, height, out.trim, edit.canvas, shot.focusX, shot.focusY);
        out.crop = cropOf(out.window, static_cast<int>(out.info.width),
                          static_cast<int>(out.info.height), out.trim);
        if (!shot.caption.empty()) out.caption = layoutTitle(shot.caption, edit.canvas);
        if (!edit.reels.count(shot.asset)) {
            std::string reel = reelName(out.name, taken);
            taken.insert(reel);
            edit.reels[shot.asset] = reel;
            edit.assets.push_back(shot.asset);
        }
        at += shot.frames;
        edit.shots.push_back(std::move(out));
    }
    return edit;
}

std::string editListText(const Edit& edit, EditListFormat format) {
    switch (format) {
        case EditListFormat::otio:
            return otioText(edit);
        case EditListFormat::mlt:
            return mltText(edit);
        case EditListFormat::edl:
            return edlText(edit);
    }
    return {};
}

void writeEditList(const Plan& plan, const std::map<std::string, Source>& sources,
                   EditListFormat format, const std::string& destination, const std::string& name,
                   std::stop_token stop) {
    media::checkNewFile(destination);
    const std::string text = editListText(describeEdit(plan, sources, name, stop), format);
    checkStop(stop);
    media::writeNewFile(destination, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace lumo
