#pragma once
// What the MLT project and the Kdenlive document share (both are MLT XML): escaping, numbers,
// properties, and the checks and values of their filters. Internal to editlist/.

#include <string>

#include "editlist/editlist.h"

namespace lumo::mlt {

// Whether XML 1.0 can carry `path` (well-formed UTF-8 without control characters).
bool writablePath(const std::string& path);
std::string xmlEscape(const std::string& text);
std::string xmlNumber(double value);
// `<property name="NAME">VALUE</property>` on a line of its own, indented.
std::string xmlProperty(const std::string& name, const std::string& value, int indent);
// A linear level as decibels, silence as −100.
double gainDecibels(double level);
// The caption's font family and MLT's size for our caption line at scale 1.
const char* captionFont();
double captionSize();
// A zooming shot's place on the canvas as an MLT rect animation ("FRAME=X Y W H 1;…", canvas
// pixels, frames from the shot's first): the cropped picture enlarged and moved so that each
// frame's window fills the canvas. Linear keyframes every few frames and at the last follow the
// eased zoom to well under a pixel.
std::string zoomRects(const EditShot& shot, Size canvas);

}  // namespace lumo::mlt
