#include "studio/strip.h"

namespace lumo {

int Strip::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant Strip::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    switch (role) {
        case PictureRole:
            return row.pictureId.isEmpty() ? QString()
                                           : QStringLiteral("image://lumo/picture/") + row.pictureId;
        case PictureIdRole: return row.pictureId;
        case KindRole: return row.shot ? QStringLiteral("shot") : QStringLiteral("file");
        case PathRole: return row.path;
        case TitleRole: return row.title;
        case ExtensionRole: return row.extension;
        case FramesRole: return row.frames;
        case SecondsRole: return row.seconds;
        case CaptionRole: return row.caption;
        default: return {};
    }
}

QHash<int, QByteArray> Strip::roleNames() const {
    return {
        {PictureRole, "picture"},     {PictureIdRole, "pictureId"}, {KindRole, "kind"},
        {PathRole, "path"},           {TitleRole, "title"},         {ExtensionRole, "extension"},
        {FramesRole, "frames"},       {SecondsRole, "seconds"},     {CaptionRole, "caption"},
    };
}

void Strip::set(QList<Row> rows) {
    if (rows == rows_) return;
    const bool counted = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (counted) emit countChanged();
}

}  // namespace lumo
