#pragma once
// The small rules of the folder fill that decide about one file name: extension lists, the
// file-name filter, the masks of the short form and the progress percentage.

#include <string>
#include <string_view>
#include <vector>

namespace sw {

// The extension of a file name: after its last ".", in small letters, without the "."; empty
// when the name has none.
std::string FillExtension(std::string_view name);

// A comma-separated list of extensions in small letters. Items may also be separated by blanks;
// an item in double quotes may hold either (a doubled quote inside stands for one). Empty items
// are dropped, except one written as "" (files without extension).
std::vector<std::string> SplitExtensionList(std::string_view text);

// The short form's custom mask ("*.jpg;*.png") as a list for the full form ("jpg,png"): ";"
// becomes ",", every "*." goes, and a lone "*" means no mask.
std::string CustomMaskToFilterMask(std::string_view mask);

// The file-name filter of a fill, compared in capitals: empty or "*" takes every name; "text" in
// double quotes the name itself; *text* names containing it; text* names beginning with it;
// *text names ending with it; any other text names containing it.
class TSWFilenameFilter {
 public:
  explicit TSWFilenameFilter(std::string_view filter);
  bool Matches(std::string_view name) const;

 private:
  enum Kind { AnyName, Equals, Contains, BeginsWith, EndsWith };
  Kind fKind = AnyName;
  std::string fText;  // in capitals
};

// n × 100 / total rounded to the nearest, at most 100; 0 when total is not positive.
int FillProgressPercent(int n, int total);

}  // namespace sw
