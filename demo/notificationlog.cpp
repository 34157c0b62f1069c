/*
 * Stores notifications as raw numbers and turns them into text only when a line is asked for. add
 * decides what enters the log and line later runs the stored numbers through format, so both must
 * recognise the same messages; otherwise the log would hold rows that read as empty.
 */
#include "notificationlog.h"

namespace kavelodemo {

namespace {

// An empty string stands for an unknown message, which format detects by the first character; a
// null pointer is never returned.
const char *mouseName(int message)
{
    switch (message) {
    case WM_OVERLAYELEMENT_CLICK:
        return "WM_OVERLAYELEMENT_CLICK";
    case WM_OVERLAYELEMENT_DBLCLK:
        return "WM_OVERLAYELEMENT_DBLCLK";
    case WM_OVERLAYELEMENT_MOUSEDOWN:
        return "WM_OVERLAYELEMENT_MOUSEDOWN";
    case WM_OVERLAYELEMENT_MOUSEMOVE:
        return "WM_OVERLAYELEMENT_MOUSEMOVE";
    case WM_OVERLAYELEMENT_MOUSEUP:
        return "WM_OVERLAYELEMENT_MOUSEUP";
    default:
        return "";
    }
}

} // namespace

const char *NotificationLog::statusName(uint32_t code)
{
    switch (code) {
    case KAVELO_STATUS_SET_VISIBLE_FALSE:
        return "SET_VISIBLE_FALSE";
    case KAVELO_STATUS_SET_VISIBLE_TRUE:
        return "SET_VISIBLE_TRUE";
    case KAVELO_STATUS_AUTOHIDE:
        return "AUTOHIDE";
    case KAVELO_STATUS_AUTOSHOW:
        return "AUTOSHOW";
    case KAVELO_STATUS_SET_AUTOHIDE_FALSE:
        return "SET_AUTOHIDE_FALSE";
    case KAVELO_STATUS_SET_AUTOHIDE_TRUE:
        return "SET_AUTOHIDE_TRUE";
    case KAVELO_STATUS_DELETE:
        return "DELETE";
    case KAVELO_STATUS_INSERT:
        return "INSERT";
    default:
        return "";
    }
}

// The meaning of lParam depends on the message: a status code for a status change, the packed
// position for a mouse notification. wParam is the element id in both.
std::optional<QString> NotificationLog::format(int message, int32_t wParam, uint32_t lParam)
{
    if (message == WM_OVERLAYELEMENT_STATUSCHANGED) {
        const char *name = statusName(lParam);
        if (!*name)
            return std::nullopt;
        return QStringLiteral("WM_OVERLAYELEMENT_STATUSCHANGED  %1 [ID = %2] ")
            .arg(QLatin1StringView(name))
            .arg(wParam);
    }
    const char *name = mouseName(message);
    if (!*name)
        return std::nullopt;
    return QStringLiteral("%1  [ID = %2] [Position = (%3/%4)")
        .arg(QLatin1StringView(name))
        .arg(wParam)
        .arg(Kavelo_PositionX(lParam))
        .arg(Kavelo_PositionY(lParam));
}

bool NotificationLog::add(int message, int32_t wParam, uint32_t lParam)
{
    // The range test covers whatever lies between CLICK and MOUSEUP, so a message number added
    // there also needs a case in mouseName.
    const bool mouse = message >= WM_OVERLAYELEMENT_CLICK && message <= WM_OVERLAYELEMENT_MOUSEUP;
    const bool status = message == WM_OVERLAYELEMENT_STATUSCHANGED && *statusName(lParam);
    if (!mouse && !status)
        return false;
    // Each insertion shifts the existing rows by one, so a row index kept elsewhere must be moved
    // along. A deque does this without moving its entries.
    m_entries.push_front(Entry { message, wParam, lParam });
    return true;
}

QString NotificationLog::line(std::size_t row) const
{
    // A row past the end yields an empty string instead of an access outside the deque.
    if (row >= m_entries.size())
        return QString();
    const Entry &entry = m_entries[row];
    return format(entry.message, entry.wParam, entry.lParam).value_or(QString());
}

} // namespace kavelodemo
