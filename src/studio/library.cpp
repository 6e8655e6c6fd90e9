#include "studio/library.h"

#include <QByteArray>

namespace lumo {

QStringList Library::files() const {
    QStringList files;
    files.reserve(items.size());
    for (const Item& item : items) files.append(item.path);
    return files;
}

QList<QImage> Library::previews() const {
    QList<QImage> previews;
    previews.reserve(items.size());
    for (const Item& item : items) previews.append(item.preview);
    return previews;
}

std::optional<Info> Library::facts(const QString& path) const {
    for (const Item& item : items) {
        if (item.path == path) return item.info;
    }
    return std::nullopt;
}

QStringList Library::merged(const QStringList& paths) const {
    QStringList merged = files();
    for (const QString& path : paths) {
        if (!merged.contains(path)) merged.append(path);
    }
    return merged;
}

namespace {

constexpr char16_t kEscape = 0xDC00;  // U+DC00 + byte

bool escaped(char16_t unit) {
    return unit >= kEscape + 0x80 && unit <= kEscape + 0xFF;
}

// The length of the valid UTF-8 sequence at `at` (1 … 4), or 0 when the bytes there are none
// (overlong forms, surrogates and values past U+10FFFF are not valid).
int sequence(const unsigned char* bytes, size_t size, size_t at) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80) return 1;
    int length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > size) return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = bytes[at + i];
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string nativePath(const QString& path) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(path.size()) * 3);
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start) bytes += path.mid(start, end - start).toStdString();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        if (!escaped(unit)) continue;
        flush(i);
        bytes.push_back(static_cast<char>(unit - kEscape));
        start = i + 1;
    }
    flush(path.size());
    return bytes;
}

QString fromNative(const std::string& path) {
    QString kept;
    kept.reserve(static_cast<qsizetype>(path.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
    size_t at = 0;
    while (at < path.size()) {
        const int length = sequence(bytes, path.size(), at);
        if (length == 0) {
            kept.append(QChar(static_cast<char16_t>(kEscape + bytes[at])));
            ++at;
        } else {
            kept.append(QString::fromUtf8(path.data() + at, length));
            at += static_cast<size_t>(length);
        }
    }
    return kept;
}

QString fromNative(const QByteArray& path) {
    return fromNative(path.toStdString());
}

QString fromUrl(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    return fromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QUrl toUrl(const QString& path) {
    const QByteArray bytes = QByteArray::fromStdString(nativePath(path));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QString shownName(const QString& path) {
    QString shown = path;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (escaped(shown[i].unicode())) shown[i] = QChar(0xFFFD);
    }
    return shown;
}

}  // namespace lumo
