#pragma once
// A player that shows nothing, for benches that drive the Studio without a window: they measure
// the model and its jobs, not a video surface.

#include <QString>
#include <functional>

#include "studio/studio.h"

namespace lumo::bench {

class SilentPlayer final : public Player {
  public:
    void clear() override { item_ = false; }
    void load(const QString&) override { item_ = true; }
    bool hasItem() const override { return item_; }
    void pause() override {}
    void play() override {}
    double rate() const override { return 0; }
    void seek(double) override {}
    void setMuted(bool) override {}
    double currentTime() const override { return 0; }
    void observe(std::function<void(double)>) override {}

  private:
    bool item_ = false;
};

}  // namespace lumo::bench
