// The desktop pictures installed on this computer, offered as wallpapers by
// the background panel: each with its path, a name and a small thumbnail.
// One shared library per process, scanned once, away from the main thread;
// its fields live on the main thread.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace orlentis {

class WallpaperLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    struct Wallpaper {
        QString path; // absolute; also the wallpaper's identity
        QString name; // the file name without its extension, or a picture package's name
        QImage thumbnail; // longest side at most thumbnailSize pixels
    };

    static constexpr int maximumCount = 48;
    static constexpr int thumbnailSize = 240;

    // The shared library over defaultFolders().
    static WallpaperLibrary& shared();
    // A library over other folders (tests).
    explicit WallpaperLibrary(QStringList folders, QObject* parent = nullptr);

    // Where Debian's desktop packages put their wallpapers, in walk order.
    static QStringList defaultFolders();

    // Walks `folders` in order, keeps the first maximumCount pictures that
    // decode (png, jpg, jpeg, heic by extension in any case; hidden files
    // and folders skipped), then sorts them by name in natural order. A
    // KDE-style picture package counts as one picture: the largest of its
    // contents/images, named after the package. Any thread; never fails.
    static QList<Wallpaper> scan(const QStringList& folders);

    // Starts the scan unless the library has loaded or is loading; the result
    // arrives through itemsChanged and loadedChanged. Main thread.
    void load();

    const QList<Wallpaper>& items() const { return m_items; }
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }

signals:
    // Every store of the items notifies, also an equal list.
    void itemsChanged();
    void loadedChanged();
    void loadingChanged();

private:
    void setLoaded(bool loaded);
    void setLoading(bool loading);

    QStringList m_folders;
    QList<Wallpaper> m_items;
    bool m_loaded = false;
    bool m_loading = false;
};

} // namespace orlentis
