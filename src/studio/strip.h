#pragma once
// Strip — the list beside the preview as a model: one row per imported file in the sources view,
// one row per shot of the version on show otherwise (what the Studio's `selected` indexes).
//
// Roles (names as QML sees them):
//   picture    string  the row's picture for an Image: "image://lumo/picture/<pictureId>"
//   pictureId  string  the picture's id: stable while the row's picture stays the same, new when
//                      it changes (a fresh preview, another version's thumbnail), so an Image
//                      reloads exactly when its picture changed
//   kind       string  "file" or "shot"
//   path       string  the file's path ("" for a shot)
//   title      string  a file's name without its extension, shown with replacement characters
//                      where the name's bytes are not UTF-8 ("" for a shot)
//   extension  string  a file's extension in upper case, without the dot ("" for a shot)
//   frames     int     a shot's frames on the 30 fps clock (0 for a file)
//   seconds    double  a shot's length, frames / 30 (a file's probed length, 0 for a photo)
//   caption    string  a shot's caption ("" for a file)
//
// The Studio replaces all rows at once when the strip changes (another view, a new import); the
// model then resets. Thread-safety: main thread only.

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace lumo {

class Strip : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    struct Row {
        QString pictureId;
        bool shot = false;
        QString path;
        QString title;
        QString extension;
        int frames = 0;
        double seconds = 0;
        QString caption;
        friend bool operator==(const Row&, const Row&) = default;
    };

    enum Role {
        PictureRole = Qt::UserRole + 1,
        PictureIdRole,
        KindRole,
        PathRole,
        TitleRole,
        ExtensionRole,
        FramesRole,
        SecondsRole,
        CaptionRole,
    };

    explicit Strip(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const QList<Row>& rows() const { return rows_; }

    // Replaces the rows (a reset), unless they are the same.
    void set(QList<Row> rows);

  signals:
    void countChanged();

  private:
    QList<Row> rows_;
};

}  // namespace lumo
