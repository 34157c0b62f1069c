// The log of the library's notifications, newest first. An entry keeps the notification itself
// (12 bytes) and its line is written when it is read, so inserting at the top costs the same
// however long the log is, and a million logged mouse moves take about 12 MB.
#pragma once

#include "uKavelo.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <optional>

namespace kavelodemo {

class NotificationLog
{
public:
    // The log line of a notification, or nothing for a message number outside 8024..8029 or a
    // status code that has no name. Mouse notifications: "WM_OVERLAYELEMENT_CLICK  [ID = 5]
    // [Position = (x/y)" with x and y the unsigned 16-bit halves of lParam; status changes:
    // "WM_OVERLAYELEMENT_STATUSCHANGED  INSERT [ID = 5] ".
    static std::optional<QString> format(int message, int32_t wParam, uint32_t lParam);
    // The name of a status code, or an empty string for a code that has none.
    static const char *statusName(uint32_t code);

    // Inserts the notification's line at the top; false (and nothing logged) when it has none.
    bool add(int message, int32_t wParam, uint32_t lParam);

    std::size_t size() const { return m_entries.size(); }
    // Line 0 is the newest.
    QString line(std::size_t row) const;

private:
    struct Entry
    {
        int32_t message;
        int32_t wParam;
        uint32_t lParam;
    };
    std::deque<Entry> m_entries;
};

} // namespace kavelodemo
