// Burned-in captions: one line of white text on a rounded, translucent black
// bubble, drawn with pango-cairo in the desktop's UI font and kept by text and
// rounded sizes, so a caption is drawn once while it stays on screen. Each
// render scene owns one; safe to call from several threads.
#pragma once

#include "EditorKit/render/Canvas.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

namespace orlentis {

class CaptionRenderer {
public:
    struct Key {
        QString text;
        qint64 fontSize = 0; // rounded, halves away from zero
        qint64 maxWidth = 0;

        bool operator==(const Key&) const = default;
    };

    // The cache is emptied when a new bubble arrives while it holds more than this.
    static constexpr int cacheLimit = 64;

    static Key key(const QString& text, double fontSize, double maxWidth);

    // The bubble for the text (pixels of the bubble's own size, its top-left
    // at the origin), or none for empty text or a font size below 4.
    std::shared_ptr<const render::Canvas> image(const QString& text, double fontSize, double maxWidth);

    // Drawing without the cache: the font shrinks (never below 4) when the
    // line would be wider than `maxWidth`; the text is never wrapped.
    static std::shared_ptr<const render::Canvas> draw(const QString& text, double fontSize, double maxWidth);

    qsizetype cacheCount() const;
    bool isCached(const Key& key) const;

private:
    mutable std::mutex m_mutex; // guards m_cache, held only to look up or store
    QHash<Key, std::shared_ptr<const render::Canvas>> m_cache;
};

size_t qHash(const CaptionRenderer::Key& key, size_t seed = 0);

} // namespace orlentis
