// The pages of a file as the chain lists them, for counting and for the info command.

#include <exception>
#include <unordered_set>

#include "codecs/tiff/tiff_codec.h"
#include "imageio/tiff_ifd.h"

namespace sw {

using namespace tiff;

// Walks the chain of page directories from the header's first offset and notes a few tags of each
// without decoding pixels; its companions count the pages and turn compression and photometric
// codes into text. Listing and counting both take the stream's current position as the start of
// the TIFF, and set it again once the walk ends. Neither lets a std::exception out: the list keeps
// the pages gathered before it, the count becomes 0.
std::vector<TTIFFPageInfo> TIFFListPages(TStream& Stream) {
  std::vector<TTIFFPageInfo> pages;
  try {
    const std::int64_t base = Stream.Position();
    TTIFFHeader header;
    std::string why;
    if (!ReadTIFFHeader(Stream, base, header, why)) return pages;
    TSWTIFFIFDReader dir(Stream, base, header);
    std::unordered_set<std::uint64_t> visited;
    std::uint64_t offset = header.PosIFD;
    // An offset below 8 would lie inside the header, so the 0 that ends a chain stops here too.
    // Each offset is entered before loading, so a chain 8, 200, 8 gives two pages instead of
    // looping.
    while (offset >= 8 && visited.insert(offset).second && dir.LoadIFDAt(offset, why)) {
      TTIFFPageInfo page;
      page.Width = dir.ReadInteger(tgImageWidth, 0);
      page.Height = dir.ReadInteger(tgImageLength, 0);
      page.BitsPerSample = static_cast<int>(dir.ReadInteger(tgBitsPerSample, 1));
      page.SamplesPerPixel = static_cast<int>(dir.ReadInteger(tgSamplesPerPixel, 1));
      page.Compression = static_cast<int>(dir.ReadInteger(tgCompression, 1));
      // With -1 a page lacking the tag stays distinct from 0, white is zero.
      page.Photometric = static_cast<int>(dir.ReadInteger(tgPhotometric, -1));
      page.Tiled = dir.HasTag(tgTileWidth);
      pages.push_back(page);
      offset = dir.NextIFD();
    }
    Stream.SetPosition(base);
  } catch (const std::exception&) {
  }
  return pages;
}

int TIFFCountImages(TStream& Stream) {
  try {
    const std::int64_t base = Stream.Position();
    TTIFFHeader header;
    std::string why;
    int count = 0;
    if (ReadTIFFHeader(Stream, base, header, why)) {
      TSWTIFFIFDReader dir(Stream, base, header);
      // The result is ignored; count keeps what the call stored, or 0.
      dir.ReadIFD(-1, count, why);
    }
    Stream.SetPosition(base);
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string TIFFCompressionName(int compression) {
  switch (compression) {
    case 1:
      return "uncompressed";
    case 2:
      return "CCITT modified Huffman";
    case 3:
      return "CCITT group 3 fax";
    case 4:
      return "CCITT group 4 fax";
    case 5:
      return "LZW";
    case 6:
      return "old-style JPEG";
    case 7:
      return "JPEG";
    case 8:
    // Both codes mark zlib data, 32946 being the older one.
    case 32946:
      return "Deflate";
    case 32773:
      return "PackBits";
    default:
      return "compression " + std::to_string(compression);
  }
}

std::string TIFFPhotometricName(int photometric) {
  switch (photometric) {
    case 0:
      return "white is zero";
    case 1:
      return "black is zero";
    case 2:
      return "RGB";
    case 3:
      return "palette";
    case 4:
      return "transparency mask";
    case 5:
      return "CMYK";
    case 6:
      return "YCbCr";
    case 8:
      return "CIELab";
    // Codes without a case, such as 7, keep their number: "photometric 7".
    default:
      return "photometric " + std::to_string(photometric);
  }
}

}  // namespace sw
