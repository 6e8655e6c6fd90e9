#pragma once
// The sentences of the edit lists, in one place (the write's own refusals are media's and
// render's: a destination that is taken, a plan or shot render refuses).
//
// Thread-safety: constants only.

namespace lumo::sentences {

// A media file whose name an MLT or Kdenlive project cannot hold.
inline constexpr const char* kNameNotWritableInMlt = "素材的文件名无法写入 MLT 项目";

}  // namespace lumo::sentences
