// The kit's one disabled look: a disabled control draws at 45 % opacity, multiplied with any opacity of
// its own (a pressed button's, for example).
//
//     painter.setOpacity(disabledLook(isEnabled()) * (isDown() ? 0.85 : 1.0));
#pragma once

#include <QtGlobal>

namespace ostrel {

inline constexpr qreal disabledOpacity = 0.45;

constexpr qreal disabledLook(bool enabled) {
    return enabled ? 1.0 : disabledOpacity;
}

}  // namespace ostrel
