#include "ellipsearcs.h"

#include <algorithm>
#include <cmath>

namespace kavelo {

namespace {

constexpr double TwoPi = 2 * M_PI;
constexpr int MaxVertices = 1 << 16;

double normalised(double t)
{
    t = std::fmod(t, TwoPi);
    return t < 0 ? t + TwoPi : t;
}

// Position along the square's outline, in the direction in which the parameter angle runs
// around any closed convex curve: right side upwards in y, then y = limit, left side, y = -limit.
double perimeter(QPointF p, double l)
{
    const double x = p.x(), y = p.y();
    const double toRight = std::abs(x - l), toTop = std::abs(y - l), toLeft = std::abs(x + l),
                 toBottom = std::abs(y + l);
    const double nearest = std::min({ toRight, toTop, toLeft, toBottom });
    if (nearest == toRight && y > -l)
        return y + l;
    if (nearest == toTop)
        return 2 * l + (l - x);
    if (nearest == toLeft)
        return 4 * l + (l - y);
    return 6 * l + (x + l);
}

} // namespace

EllipseArcs::EllipseArcs(QPointF c, double rx, double ry, double limit)
    : m_limit(limit)
{
    auto at = [&](double t) {
        return QPointF(std::clamp(c.x() + rx * std::cos(t), -limit, limit),
            std::clamp(c.y() + ry * std::sin(t), -limit, limit));
    };
    auto inside = [&](double t) {
        return std::abs(c.x() + rx * std::cos(t)) <= limit
            && std::abs(c.y() + ry * std::sin(t)) <= limit;
    };

    // The angles at which the outline crosses the square's sides.
    std::vector<double> cuts;
    for (double side : { -limit, limit }) {
        const double cosine = (side - c.x()) / rx;
        if (std::abs(cosine) <= 1) {
            cuts.push_back(normalised(std::acos(cosine)));
            cuts.push_back(normalised(-std::acos(cosine)));
        }
        const double sine = (side - c.y()) / ry;
        if (std::abs(sine) <= 1) {
            cuts.push_back(normalised(std::asin(sine)));
            cuts.push_back(normalised(M_PI - std::asin(sine)));
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::pair<double, double>> spans;
    if (cuts.empty()) {
        m_closed = inside(0);
        if (m_closed)
            spans.emplace_back(0, TwoPi);
        else
            coversSquare = std::pow(c.x() / rx, 2) + std::pow(c.y() / ry, 2) <= 1;
    }
    for (size_t i = 0; i < cuts.size(); ++i) {
        const double from = cuts[i];
        const double to = i + 1 < cuts.size() ? cuts[i + 1] : cuts[0] + TwoPi;
        if (to - from > 0 && inside((from + to) / 2))
            spans.emplace_back(from, to);
    }

    // Steps of a chord whose sagitta c^2 * curvature / 8 stays below a quarter pixel, between
    // one and 64 pixels long, and no more vertices in all than MaxVertices.
    double total = 0;
    for (const auto &[from, to] : spans)
        total += to - from;
    const double minStep = total / MaxVertices;
    for (const auto &[from, to] : spans) {
        QPolygonF arc;
        for (double t = from; t < to;) {
            arc.append(at(t));
            const double speed = std::hypot(rx * std::sin(t), ry * std::cos(t));
            const double curvature = rx * ry / std::pow(std::max(speed, 1e-9), 3);
            const double chord = std::clamp(std::sqrt(2 / curvature), 1.0, 64.0);
            t += std::max(minStep, chord / std::max(speed, 1e-9));
        }
        arc.append(at(to));
        arcs.push_back(std::move(arc));
    }
}

QPolygonF EllipseArcs::area() const
{
    const double l = m_limit;
    if (coversSquare)
        return QPolygonF({ QPointF(l, -l), QPointF(l, l), QPointF(-l, l), QPointF(-l, -l) });
    if (m_closed)
        return arcs[0];
    const QPointF corners[4] = { QPointF(l, l), QPointF(-l, l), QPointF(-l, -l), QPointF(l, -l) };
    QPolygonF out;
    for (size_t i = 0; i < arcs.size(); ++i) {
        out += arcs[i];
        // Along the sides from where this arc leaves the square to where the next comes in.
        const QPolygonF &next = arcs[(i + 1) % arcs.size()];
        const double from = perimeter(arcs[i].last(), l);
        double to = perimeter(next.first(), l);
        if (to < from)
            to += 8 * l;
        for (int k = 1; k <= 8; ++k) {
            const double s = 2 * l * k; // corner k % 4 at 2l, 4l, 6l, 8l and again
            if (s > from && s < to)
                out.append(corners[(k - 1) % 4]);
        }
    }
    return out;
}

} // namespace kavelo
