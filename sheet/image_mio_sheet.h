#pragma once
// The contact-sheet composer behind TImageMIO's sheet entry points. Attach it to a component
// before asking for pages: view.MIO().SetComposer(&ContactSheetComposer()).

#include "imagelist/mio_composer.h"

namespace sw {

// One instance for the whole program; it holds no state, so any number of components on any
// threads may share it.
const TSWMIOComposer& ContactSheetComposer();

}  // namespace sw
