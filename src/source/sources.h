#pragma once
// Sources — the opened media files a plan's shots are taken from, by asset key: the one contract
// between shots and sources that render, the edit lists, the cloud job and both faces keep.
//
//  - Asset key i is file i: the decimal text of the file's position in its collection ("0", "1",
//    … , no sign, no leading zeros). `open` keys files so, `keyOf` says the key of a position.
//  - A shot names its source by key (`of`: "素材不存在" for a key with no source).
//  - A shot's range lies within its source (`check`: "源片长度不足"): a photo's shot starts at
//    frame 0; a video's last frame on the 30 fps clock ends no later than the video (with a
//    thousandth of a frame to spare for the rounding of the probed length).
//
// Thread-safety: a value; copies share the opened sources (Source is immutable), and const
// members may run on any thread at once. Only `open` and `openUsed` block (they open and probe
// each file).

#include <charconv>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "records/records.h"
#include "source/source.h"

namespace lumo {

class Sources {
  public:
    using Map = std::map<std::string, Source>;

    // The asset key of the file at `position` in its collection.
    static std::string keyOf(size_t position) { return std::to_string(position); }
    // The position among `files` files whose key is `key`, or nothing (a key of no position
    // below `files`, or not a key at all: "01", "+1", " 1").
    // (Plain text work, usable where no media is opened.)
    static std::optional<size_t> positionOf(const std::string& key, size_t files) {
        // Exactly the text keyOf gives: digits only, no leading zero but in "0" itself.
        if (key.empty() || (key.size() > 1 && key[0] == '0')) return std::nullopt;
        for (char c : key) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        size_t position = 0;
        const char* end = key.data() + key.size();
        const auto [last, error] = std::from_chars(key.data(), end, position);
        if (error != std::errc() || last != end || position >= files) return std::nullopt;
        return position;
    }

    // Opens every file of `files` in order, keyed by position. `stop` is checked before each
    // file (Cancelled); `opened`, when given, sees each source as soon as it is open and may
    // refuse it by throwing, before the next file is opened. A file that does not open fails
    // with its refusal told the file (`about`); nothing is kept of a failed open.
    static Sources open(const std::vector<std::string>& files, std::stop_token stop = {},
                        const std::function<void(const Source&)>& opened = {});

    // Opens, of `files`, those that the shots of `plan` name, each once, keyed by position. A key
    // that names no file is left out (`of` then refuses its shot as render does).
    static Sources openUsed(const std::vector<std::string>& files, const Plan& plan,
                            std::stop_token stop = {});

    Sources() = default;
    // Sources keyed by the caller (a test's fixture, say).
    Sources(Map byKey) : byKey_(std::move(byKey)) {}  // NOLINT(google-explicit-constructor)
    Sources(std::initializer_list<Map::value_type> byKey) : byKey_(byKey) {}

    // The source of `shot` (its asset key); "素材不存在" when there is none.
    const Source& of(const Shot& shot) const;
    // The source with `key`, or null.
    const Source* find(const std::string& key) const;

    // Whether `shot` names a source and its range lies within it (see above).
    bool holds(const Shot& shot) const;
    // The source of `shot` (of), then its range: "源片长度不足" when it does not lie within.
    void check(const Shot& shot) const;

    size_t size() const { return byKey_.size(); }
    bool empty() const { return byKey_.empty(); }
    // In key order (text order: "10" before "2").
    Map::const_iterator begin() const { return byKey_.begin(); }
    Map::const_iterator end() const { return byKey_.end(); }
    const Source& at(const std::string& key) const { return byKey_.at(key); }
    size_t count(const std::string& key) const { return byKey_.count(key); }

  private:
    Map byKey_;
};

// Whether frames [shot.start, shot.start + shot.frames) of the 30 fps clock lie within a source
// with facts `info` (the range rule of Sources::check).
bool rangeWithin(const Shot& shot, const Info& info);

}  // namespace lumo
