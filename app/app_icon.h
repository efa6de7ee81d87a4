#pragma once
// The window's icon, drawn in code: a small contact sheet of coloured thumbnails.

#include <QIcon>

namespace sw {

QIcon CreateApplicationIcon();

}  // namespace sw
