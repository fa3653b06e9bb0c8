// Where kxhost looks for the layers.
#pragma once

#include <string>

namespace kxhost {

// The first of: lib/ beside this program's bin/ directory (the build tree and
// a plain install), the install's library directory seen from bin/, this
// program's own directory; the first that holds the math layer wins. When
// none does, the first candidate, so the error names a sensible path.
std::string defaultLayerDirectory();

}  // namespace kxhost
