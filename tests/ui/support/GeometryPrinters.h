#pragma once

#include <ostream>

#include <QPoint>
#include <QRect>
#include <QSize>

// Readable failure messages for Qt's geometry values (found by argument-dependent lookup in the
// global namespace, where Qt declares them).
inline void PrintTo(const QPoint& point, std::ostream* out) {
    *out << "(" << point.x() << ", " << point.y() << ")";
}

inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << "x" << size.height();
}

inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << "x" << rect.height();
}
