#pragma once
// The texts a cell shows: file names as shown, file sizes, dates and the text macros that stand
// for them.
//
// Dates and times are written in one fixed ISO-like form, "2024-03-05" and "2024-03-05 14:07:09"
// (local time), whatever the user's locale: it sorts as text and reads the same everywhere.
// Numbers use "," between thousands and "." before decimals.

#include <cstdint>
#include <string>
#include <string_view>

#include "imagelist/date_time.h"
#include "imagelist/image_list_types.h"

namespace sw {

// The part of a path after its last "/", "\" or ":", without a trailing ".lnk" (any case);
// the whole path when that leaves nothing.
std::string ShownFileName(std::string_view path);
// The shown name without its extension (the last point and what follows).
std::string FileNameNoExt(std::string_view path);
// The path up to and including its last "/", "\" or ":".
std::string FilePathPart(std::string_view path);
// The extension without the point, in capitals; empty when the name has none.
std::string FileExtUpper(std::string_view path);
// The type name of a file: "<EXT> File" (the extension in capitals; there is no desktop type
// database to ask).
std::string FileTypeName(std::string_view path);

// "512 bytes", "1,023 KB", "9.5 MB", "1.25 GB"; empty for 0 or less.
std::string FileSizeText(std::int64_t bytes);
// A digit string with "," between groups of three ("1234567" -> "1,234,567").
std::string WithThousandsSeparators(std::int64_t value);

// The date (withTime: date and time) of a date-time in the form above; empty for 0.
std::string DateTimeText(TDateTime value, bool withTime);

// The macro a text kind stands for ("$SWM_FILENAME$" ...); empty for swdtNone and swdtCustom.
std::string_view MacroOfKind(TSWImageMViewDefaultText kind);
// The kind a stored text names when it equals a macro (any case); swdtNone when it names none.
TSWImageMViewDefaultText KindOfMacro(std::string_view text);
// For "$SWM_IMAGEDICT$<key>" texts (any case): the key with surrounding double quotes removed;
// false when the text is not of that form.
bool ImageDictKey(std::string_view text, std::string& key);

}  // namespace sw
