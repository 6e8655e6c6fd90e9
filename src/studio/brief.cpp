#include "studio/brief.h"

#include <string>

#include "assistant/text.h"

QString ZephraBrief::counter() const {
    return QString::number(count_) + QStringLiteral("/") + QString::number(kLimit);
}

void ZephraBrief::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // A QString from a text field is always well-formed UTF-16; the UTF-8 form counts and trims
    // exactly as the cloud job will.
    const std::string utf8 = text.toStdString();
    count_ = static_cast<int>(lumo::text::scalars(utf8).value_or(0));
    trimmed_ = QString::fromStdString(lumo::text::trimmed(utf8));
    emit textChanged();
}

void ZephraBrief::setAudio(bool audio) {
    if (audio == audio_) return;
    audio_ = audio;
    emit audioChanged();
}
