// The picker's thumbnail of the first shared file: the icon of its file type from the user's icon theme,
// scaled to fit 30 × 34 pt without distortion. A type the theme has no icon for shows the kit's plain page.
//
//     auto* thumb = new FileThumbnail;
//     thumb->setIcon(ostrel::fileTypeIcon(FileThumbnail::typeForName("photo.jpeg")));   // at once
//     QString type = FileThumbnail::typeOfFile(path);   // reads the file: on a worker thread
//     thumb->setIcon(ostrel::fileTypeIcon(type));        // back on the main thread
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>

namespace fernlatch::share {

class FileThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{30, 34};

    explicit FileThumbnail(QWidget* parent = nullptr);

    void setIcon(const QIcon& icon);
    const QIcon& icon() const { return icon_; }

    // The MIME type the last dot-separated piece of the name stands for as an extension (the whole name
    // when it has no dot); "application/octet-stream" for no name or an unknown extension.
    static QString typeForName(const std::optional<QString>& name);
    // The MIME type of the file at `path` by its name and content. Any thread; may block on the file.
    static QString typeOfFile(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon icon_;
};

}  // namespace fernlatch::share
