#pragma once
// RAW_ExtraParams: development switches in the style of dcraw's command line, applied over the
// RAW_ fields. Only a fixed table of switches is taken, each with its values checked:
//   -w -a -A x y w h  -r r g b g  -M +M  -C r b  -k n  -S n  -n t  -H 0..9  -t 0|3|5|6
//   -o 0..6  -j  -W  -b x  -q 0..4|11|12  -h  -f  -m n  -4  -6  -g power slope  -c x  -G
//   -aexpo shift preserve  -fbdd 0..2  -dcbi n  -dcbe
// Anything else (an unknown switch, a bad or missing value, a switch that names a file such as
// -P, -K, -p or -o with a profile) refuses the text: the load fails with the reason, since a
// development silently different from the one asked for is worse than none.

#include <libraw/libraw.h>

#include <string>
#include <string_view>

namespace sw {

// Applies the switches of text to options; on a refusal options may be partly changed and
// error says why.
bool ApplyDevelopmentSwitches(std::string_view text, libraw_output_params_t& options,
                              std::string& error);

}  // namespace sw
