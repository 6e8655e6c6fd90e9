#include "records/ratio.h"

#include "records/errors.h"

namespace lumo {
namespace {

const RatioForm& formOf(Ratio ratio) {
    for (const RatioForm& form : kRatioForms) {
        if (form.ratio == ratio) return form;
    }
    return kRatioForms.front();  // not reached: every Ratio has its form
}

}  // namespace

std::optional<Ratio> ratioNamed(std::string_view name) {
    for (const RatioForm& form : kRatioForms) {
        if (form.name == name) return form.ratio;
    }
    return std::nullopt;
}

Ratio ratioOf(std::string_view name) {
    const std::optional<Ratio> ratio = ratioNamed(name);
    check(ratio.has_value(), kBadLengthOrRatio);
    return *ratio;
}

std::string_view nameOf(Ratio ratio) {
    return formOf(ratio).name;
}

Size canvasOf(Ratio ratio) {
    return formOf(ratio).canvas;
}

Size canvasOf(std::string_view name) {
    return canvasOf(ratioOf(name));
}

}  // namespace lumo
