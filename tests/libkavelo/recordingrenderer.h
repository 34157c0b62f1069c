// A renderer for the library's tests: records what the core tells it and reports a fixed screen.
#pragma once

#include "renderer.h"

#include <QStringList>

class RecordingRenderer : public kavelo::Renderer
{
public:
    explicit RecordingRenderer(QStringList *log, QRect screen = QRect(0, 0, 800, 600))
        : m_log(log)
        , m_screen(screen)
    { }

    void added(const kavelo::Element &e) override
    {
        *m_log << QStringLiteral("added %1").arg(e.id);
    }
    void changed(const kavelo::Element &e) override
    {
        *m_log << QStringLiteral("changed %1").arg(e.id);
    }
    void removed(const kavelo::Element &e) override
    {
        *m_log << QStringLiteral("removed %1").arg(e.id);
    }
    void cleared() override { *m_log << QStringLiteral("cleared"); }
    QRect primaryScreen() const override { return m_screen; }

private:
    QStringList *m_log;
    QRect m_screen;
};
