// Fonts and laid-out texts of text elements, shared by equal elements and bounded: by count
// for fonts, by bytes for texts, the least recently used going first. A text is laid out only
// as far as it can reach on any screen.
//
// A laid-out text holds the glyphs of the font system of the thread it was laid out on, which go
// when that thread ends, and a thread that is not Qt's own never gives back the fonts it loaded:
// texts are laid out on the painting thread alone. Another thread (a host's, in a call) finds
// the layouts made there (knownBox); laying one out for it is the last resort (layout).
#pragma once

#include "element.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QRect>
#include <QStaticText>

#include <optional>
#include <thread>

namespace kavelo {

class TextLayouts
{
public:
    // Bounds of what is kept.
    static constexpr qsizetype MaxFonts = 64;
    static constexpr qsizetype MaxFamilies = 1024;
    static constexpr qsizetype MaxTexts = 4096;
    static constexpr qsizetype MaxTextBytes = 32 << 20;
    // A text is laid out up to this advance from its start; what follows is beyond every screen.
    static constexpr int MaxAdvance = 2 << 16;

    struct Layout
    {
        QFont font;
        // The visible part, on one line: glyphs placed when first drawn (staticText), which a
        // text that is only measured never is.
        mutable QStaticText text;
        mutable bool prepared = false;
        // Every pixel the text can touch, relative to its position (none where boxes are not
        // measured: setMeasuring).
        QRect box;
        qsizetype bytes = 0;
        quint64 used = 0;
        // Whether every pixel the text sets is of its pen's colour, once found out (-1 before).
        mutable int8_t singleColour = -1;
    };

    // Smoothed glyphs when translucent, hard-edged otherwise; a change forgets everything.
    void setTranslucent(bool translucent);
    // The thread that paints with the layouts (at first, the one that made them); a change
    // forgets every layout.
    void setPaintingThread(std::thread::id thread);

    bool onPaintingThread() const { return std::this_thread::get_id() == m_paintingThread; }

    // The box of a text laid out already (as layout() gives it), found without the font system:
    // none when it is not laid out.
    std::optional<QRect> knownBox(const Element &element);

    // The layout of a text element; valid until the next call on any thread. Off the painting
    // thread, one not laid out yet is laid out for this call alone.
    const Layout &layout(const Element &element);
    // The box a text's layout gets, measured without keeping the layout (on another thread than
    // the one that keeps it: keepMeasured there).
    QRect measure(const Element &element);
    // Keeps the layout of a text whose box was measured on another thread, as layout() would
    // make it; nothing when it is kept already.
    void keepMeasured(const Element &element, const QRect &box);

    // The layout's glyphs, placed now if they were not.
    static const QStaticText &staticText(const Layout &layout);
    // Whether layouts measure their boxes (by default): layouts that are only drawn, as a
    // painting helper's, need none.
    void setMeasuring(bool measuring) { m_measuring = measuring; }

    // Drops the layout of the element's text (another element with the same text lays it out
    // again when painted), or everything.
    void forget(const Element &element);
    void clear();

    qsizetype fontCount() const { return m_fonts.size(); }
    qsizetype textCount() const { return m_texts.size(); }
    qsizetype textBytes() const { return m_bytes; }

private:
    // The font's key and the text, which shares the element's characters.
    struct TextKey
    {
        QString font;
        QString text;
        bool operator==(const TextKey &) const = default;
        friend size_t qHash(const TextKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.font, key.text);
        }
    };

    struct Font
    {
        QFont font;
        QFontMetrics metrics;
        quint64 used = 0;
    };

    QString family(const QString &name);
    QString fontKey(const Element &element);
    // The font's key without the font system: none when the family of the element's font name
    // was not resolved yet.
    std::optional<QString> knownFontKey(const Element &element) const;
    // The kept layout of an element's text, found without the font system, or null.
    Layout *known(const Element &element);
    const Font &font(const Element &element);
    void trimTexts(qsizetype room);

    Layout make(const Element &element);
    // The layout without its box.
    Layout unmeasured(const Element &element, const Font &font, const QString &shown) const;
    void keep(const TextKey &key, Layout layout);

    bool m_translucent = false;
    bool m_measuring = true;
    std::thread::id m_paintingThread = std::this_thread::get_id();
    Layout m_passing; // the last layout made for a thread other than the painting one
    quint64 m_clock = 0;
    QHash<QString, QString> m_families; // asked for -> what the font system gives
    QHash<QString, Font> m_fonts;
    QHash<TextKey, Layout> m_texts;
    qsizetype m_bytes = 0;
};

} // namespace kavelo
