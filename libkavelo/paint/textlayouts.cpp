#include "textlayouts.h"

#include <QFontInfo>

#include <algorithm>
#include <vector>

namespace kavelo {

namespace {

// A text is drawn on one line: line breaks and other control characters show as blanks, so
// that the drawing stays inside the box the metrics give.
QString oneLine(QString text)
{
    auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    if (std::any_of(text.cbegin(), text.cend(), control))
        std::replace_if(text.begin(), text.end(), control, QLatin1Char(' '));
    return text;
}

// The text as far as it can be seen: measured piece by piece, cut after the piece that takes
// the advance past MaxAdvance.
QString visiblePart(const QString &text, const QFontMetrics &metrics)
{
    constexpr qsizetype Piece = 256;
    qint64 advance = 0;
    for (qsizetype at = 0; at + Piece < text.size(); at += Piece) {
        advance += metrics.horizontalAdvance(oneLine(text.mid(at, Piece)));
        if (advance > TextLayouts::MaxAdvance) {
            qsizetype end = at + Piece;
            if (text.at(end - 1).isHighSurrogate())
                ++end;
            return oneLine(text.left(end));
        }
    }
    return oneLine(text);
}

// The text's line box joined with its ink, so that overhanging italics stay inside, and two
// pixels more on each side for smoothed edges; relative to the text's position.
QRect textBox(const QString &text, const QFontMetrics &fm)
{
    const QRect ink = fm.boundingRect(text);
    const int baseline = fm.ascent();
    const int left = std::min(0, ink.left());
    const int right = std::max(fm.horizontalAdvance(text), ink.right() + 1);
    const int top = std::min(0, baseline + ink.top());
    const int bottom = std::max(fm.height(), baseline + ink.bottom() + 1);
    return QRect(QPoint(left - 2, top - 2), QPoint(right + 1, bottom + 1));
}

// Drops the less recently used half of the entries.
template <typename Hash> void dropOlderHalf(Hash &hash, auto &&dropped)
{
    std::vector<quint64> uses;
    uses.reserve(hash.size());
    for (const auto &entry : hash)
        uses.push_back(entry.used);
    auto middle = uses.begin() + uses.size() / 2;
    std::nth_element(uses.begin(), middle, uses.end());
    const quint64 cut = *middle;
    for (auto it = hash.begin(); it != hash.end();) {
        if (it->used <= cut) {
            dropped(*it);
            it = hash.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

void TextLayouts::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    clear();
}

void TextLayouts::setPaintingThread(std::thread::id thread)
{
    if (thread == m_paintingThread)
        return;
    m_paintingThread = thread;
    clear();
}

void TextLayouts::clear()
{
    m_fonts.clear();
    m_texts.clear();
    m_bytes = 0;
}

// Every name the font system does not know falls back to a family it does: fonts are kept
// by that family, so that a thousand unknown names share one font.
QString TextLayouts::family(const QString &name)
{
    auto it = m_families.constFind(name);
    if (it != m_families.cend())
        return *it;
    if (m_families.size() >= MaxFamilies)
        m_families.clear();
    const QString resolved = QFontInfo(QFont(name)).family();
    m_families.insert(name, resolved);
    return resolved;
}

namespace {

QString fontKeyOf(const QString &family, const Element &e)
{
    return family + QLatin1Char('/') + QString::number(e.fontSize) + QLatin1Char(e.bold ? 'b' : '-')
        + QLatin1Char(e.italic ? 'i' : '-');
}

} // namespace

QString TextLayouts::fontKey(const Element &e)
{
    return fontKeyOf(family(e.fontName), e);
}

std::optional<QString> TextLayouts::knownFontKey(const Element &e) const
{
    auto family = m_families.constFind(e.fontName);
    if (family == m_families.cend())
        return std::nullopt;
    return fontKeyOf(*family, e);
}

TextLayouts::Layout *TextLayouts::known(const Element &e)
{
    const std::optional<QString> font = knownFontKey(e);
    if (!font)
        return nullptr;
    auto it = m_texts.find(TextKey { *font, e.text });
    return it == m_texts.end() ? nullptr : &*it;
}

std::optional<QRect> TextLayouts::knownBox(const Element &e)
{
    const Layout *l = known(e);
    return l ? std::optional<QRect>(l->box) : std::nullopt;
}

const TextLayouts::Font &TextLayouts::font(const Element &e)
{
    const QString key = fontKey(e);
    auto it = m_fonts.find(key);
    if (it == m_fonts.end()) {
        if (m_fonts.size() >= MaxFonts)
            dropOlderHalf(m_fonts, [](const Font &) {});
        QFont font(family(e.fontName));
        font.setPixelSize(e.fontSize);
        font.setBold(e.bold);
        font.setItalic(e.italic);
        if (!m_translucent)
            font.setStyleStrategy(QFont::NoAntialias);
        it = m_fonts.insert(key, Font { font, QFontMetrics(font) });
    }
    it->used = ++m_clock;
    return *it;
}

void TextLayouts::trimTexts(qsizetype room)
{
    while (!m_texts.isEmpty() && (m_texts.size() >= MaxTexts || m_bytes + room > MaxTextBytes))
        dropOlderHalf(m_texts, [this](const Layout &l) { m_bytes -= l.bytes; });
}

TextLayouts::Layout TextLayouts::unmeasured(
    const Element &e, const Font &f, const QString &shown) const
{
    Layout l;
    l.font = f.font;
    l.text = QStaticText(shown);
    l.text.setTextFormat(Qt::PlainText);
    l.text.setPerformanceHint(QStaticText::AggressiveCaching);
    // The text (kept when its element is gone), the glyphs with their positions and the
    // layout's own bookkeeping.
    l.bytes = e.text.size() * 2 + shown.size() * 48 + 1024;
    return l;
}

TextLayouts::Layout TextLayouts::make(const Element &e)
{
    const Font f = font(e);
    const QString shown = visiblePart(e.text, f.metrics);
    Layout l = unmeasured(e, f, shown);
    if (m_measuring)
        l.box = textBox(shown, f.metrics);
    return l;
}

QRect TextLayouts::measure(const Element &e)
{
    const Font &f = font(e);
    return textBox(visiblePart(e.text, f.metrics), f.metrics);
}

void TextLayouts::keepMeasured(const Element &e, const QRect &box)
{
    const TextKey key { fontKey(e), e.text };
    if (m_texts.contains(key))
        return;
    const Font f = font(e);
    Layout l = unmeasured(e, f, visiblePart(e.text, f.metrics));
    l.box = box;
    keep(key, std::move(l));
}

void TextLayouts::keep(const TextKey &key, Layout layout)
{
    trimTexts(layout.bytes);
    m_bytes += layout.bytes;
    m_texts.insert(key, std::move(layout)).value().used = ++m_clock;
}

const TextLayouts::Layout &TextLayouts::layout(const Element &e)
{
    if (!onPaintingThread()) {
        if (Layout *l = known(e))
            return *l;
        m_passing = make(e);
        return m_passing;
    }
    const TextKey key { fontKey(e), e.text };
    auto it = m_texts.find(key);
    if (it == m_texts.end()) {
        keep(key, make(e));
        return *m_texts.find(key);
    }
    it->used = ++m_clock;
    return *it;
}

const QStaticText &TextLayouts::staticText(const Layout &layout)
{
    if (!layout.prepared) {
        layout.text.prepare(QTransform(), layout.font);
        layout.prepared = true;
    }
    return layout.text;
}

void TextLayouts::forget(const Element &e)
{
    // A text whose font's family was never resolved was never laid out.
    const std::optional<QString> font = knownFontKey(e);
    if (!font)
        return;
    auto it = m_texts.find(TextKey { *font, e.text });
    if (it == m_texts.end())
        return;
    m_bytes -= it->bytes;
    m_texts.erase(it);
}

} // namespace kavelo
