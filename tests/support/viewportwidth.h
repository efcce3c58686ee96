#pragma once

#include <QAbstractScrollArea>

namespace fixture {

// Resizes a view so that the widest its viewport can be (frame, margins and scroll bars set
// always on taken off) is exactly `width` pixels, as the width rules of the tables see it.
inline void setMaximumViewportWidth(QAbstractScrollArea &view, int width, int height = 300)
{
    view.resize(width + view.width() - view.maximumViewportSize().width(), height);
}

} // namespace fixture
