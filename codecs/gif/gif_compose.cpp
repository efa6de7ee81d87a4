// The front end's load of a GIF: frames composed on the logical screen.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bitmap/sw_globals.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/gif/gif_frame.h"
#include "imageio/image_io.h"

namespace sw {

using namespace gif;

namespace {

struct TFrameRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The canvas after the last frame composed, and what the next frame must undo.
struct TComposition {
  std::unique_ptr<TSWBitmap> canvas;
  std::unique_ptr<TSWBitmap> kept;  // the canvas a "restore previous" frame goes back to
  TSWGIFAction disposal = ioGIF_None;
  TFrameRect last;
  TSWPixelFormat format = swNull;
};

class TGIFFrameCache : public TSWCodecCache {
 public:
  std::string fileName;
  std::int64_t fileSize = 0;
  bool native = false;  // the frames' formats depend on it
  int index = -1;
  TComposition state;
  // The blocks of the file, so that the next frame does not walk the whole file again.
  std::shared_ptr<const TGifStructure> structure;
};

std::unique_ptr<TSWBitmap> CopyOf(const TSWBitmap& bitmap) {
  auto copy = std::make_unique<TSWBitmap>();
  copy->AssignImage(&bitmap);
  return copy;
}

void FillRect(TSWBitmap& canvas, const TFrameRect& r, TRGB color, std::uint8_t alpha) {
  const int x0 = std::clamp(r.x, 0, canvas.Width());
  const int x1 = std::clamp(r.x + r.w, 0, canvas.Width());
  const int y0 = std::clamp(r.y, 0, canvas.Height());
  const int y1 = std::clamp(r.y + r.h, 0, canvas.Height());
  TSWBitmap* a = canvas.AlphaChannel();
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<TRGB*>(canvas.ScanLine(y));
    std::fill(row + x0, row + x1, color);
    std::uint8_t* arow = a->ScanLine(y);
    std::fill(arow + x0, arow + x1, alpha);
  }
  a->SetFull(false);
}

// The canvas of at least W x H: a new one transparent in the background colour; an older one
// smaller than that grows to the right and bottom with opaque background.
bool PrepareCanvas(TComposition& c, int W, int H, TRGB background, TProgressRec& progress) {
  if (!c.canvas) {
    if (!CheckPixelLimit(progress, W, H)) return false;
    c.canvas = std::make_unique<TSWBitmap>();
    if (!c.canvas->Allocate(W, H, sw24RGB)) return ReportAllocationFailure(progress, W, H);
    FillRect(*c.canvas, {0, 0, W, H}, background, 0);
    return true;
  }
  if (c.canvas->PixelFormat() != sw24RGB) c.canvas->SetPixelFormat(sw24RGB);
  const int w = std::max(c.canvas->Width(), W);
  const int h = std::max(c.canvas->Height(), H);
  if (w == c.canvas->Width() && h == c.canvas->Height()) return true;
  if (!CheckPixelLimit(progress, w, h)) return false;
  c.canvas->Resize(w, h, static_cast<int>(TRGB2TColor(background)), 255);
  return true;
}

// Draws the frame's opaque pixels at (left, top), clipped to the canvas; they become opaque.
void DrawFrame(const TDecodedFrame& f, int left, int top, TSWBitmap& canvas) {
  TSWBitmap* alpha = canvas.AlphaChannel();
  const int x0 = std::max(0, -left);
  const int x1 = std::min(f.width, canvas.Width() - left);
  const int y0 = std::max(0, -top);
  const int y1 = std::min(f.height, canvas.Height() - top);
  if (x1 <= x0 || y1 <= y0) return;
  const int key = f.transparent ? f.transparentIndex : -1;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* src = f.Row(y);
    const int decoded = f.DecodedInRow(y);
    auto* dst = reinterpret_cast<TRGB*>(canvas.ScanLine(top + y));
    std::uint8_t* a = alpha->ScanLine(top + y);
    for (int x = x0; x < x1; ++x) {
      if (x >= decoded) {
        dst[left + x] = TRGB{255, 255, 255};
        a[left + x] = 255;
      } else if (src[x] != key) {
        dst[left + x] = f.table[src[x]];
        a[left + x] = 255;
      }
    }
  }
  alpha->SetFull(false);
}

bool Truncated(const TProgressRec& progress) {
  return progress.Error != nullptr && progress.Error->Status == iosTruncated;
}

// Composes frame a onto the state; false when it could not be read.
bool ComposeFrame(TGifSource& bytes, const TGifStructure& gif, int a, TComposition& c,
                  TProgressRec& progress, TIOParams& params) {
  FillFrameParams(bytes, gif, a, params);
  TDecodedFrame frame;
  if (!DecodeFrame(bytes, gif, a, frame, progress) && !Truncated(progress)) return false;
  if (!frame.pixels) return false;
  c.format = std::max(c.format, FramePixelFormat(frame, params.NativePixelFormat));
  const int W = std::max(params.GIF_WinWidth, frame.width);
  const int H = std::max(params.GIF_WinHeight, frame.height);
  const TRGB background = params.GIF_Background;
  if (c.disposal == ioGIF_RestorePrev && c.kept) {
    c.canvas = std::move(c.kept);
  } else if (c.disposal == ioGIF_DrawBackground && c.canvas) {
    FillRect(*c.canvas, c.last, background, 0);
  }
  c.kept.reset();
  if (!PrepareCanvas(c, W, H, background, progress)) return false;
  // Kept after the previous frame's disposal: going back restores what was shown before this
  // frame, not the frame before it.
  if (params.GIF_Action == ioGIF_RestorePrev) c.kept = CopyOf(*c.canvas);
  DrawFrame(frame, params.GIF_XPos, params.GIF_YPos, *c.canvas);
  c.last = {params.GIF_XPos, params.GIF_YPos, frame.width, frame.height};
  c.disposal = params.GIF_Action;
  params.GIF_Action = ioGIF_DrawBackground;
  params.GIF_XPos = 0;
  params.GIF_YPos = 0;
  return true;
}

bool CachingOn(TSWGIFFrameCaching mode, int index) {
  switch (mode) {
    case swfcNone:
      return false;
    case swfcAuto:
      return index > 0;
    default:
      return true;
  }
}

bool AllOpaque(TSWBitmap& bitmap) {
  TSWBitmap* alpha = bitmap.GetAlphaChannelOpt();
  if (alpha == nullptr) return false;
  for (int y = 0; y < alpha->Height(); ++y) {
    const std::uint8_t* row = alpha->ScanLine(y);
    if (!std::all_of(row, row + alpha->Width(), [](std::uint8_t a) { return a == 255; })) {
      return false;
    }
  }
  return true;
}

void FinishTarget(TSWBitmap& target, const TSWBitmap& result, TSWPixelFormat format) {
  target.AssignImage(&result);
  // A canvas the frames covered whole needs no alpha, as a frame without transparent pixels.
  if (AllOpaque(target)) target.RemoveAlphaChannel(false);
  if (format != swNull && format != sw24RGB) target.SetPixelFormat(format);
}

int ReadRaw(TGifSource& bytes, const TGifStructure& gif, TSWBitmap& target, TProgressRec& progress,
            TIOParams& params) {
  std::unique_ptr<TSWMask> mask;
  const bool read = ReadSelected(bytes, gif, params.GIF_ImageIndex(), target, false, mask, false,
                                 progress, params);
  if (!read && !Truncated(progress)) return 0;
  if (mask) {
    auto alpha = std::make_unique<TSWBitmap>();
    alpha->CopyFromTSWMask(*mask);
    target.ReplaceAlphaChannel(std::move(alpha));
  }
  return static_cast<int>(gif.frames.size());
}

}  // namespace

int GIFComposeImage(TImageIO& IO, TStream& Stream, TProgressRec& Progress) {
  TIOParams& params = IO.Params();
  TSWBitmap& target = *IO.SWBitmap();
  if (!ProgressStep(Progress, 0)) return 0;
  TGifSource bytes(Stream);
  const int T = params.GIF_ImageIndex();
  const bool caching = CachingOn(IO.GIFFrameCaching(), T) && !params.Filename.empty();
  auto* cache = dynamic_cast<TGIFFrameCache*>(IO.FrameCache().get());
  const bool sameFile = caching && cache != nullptr && cache->fileName == params.Filename &&
                        cache->fileSize == bytes.Size() &&
                        cache->native == params.NativePixelFormat;
  std::shared_ptr<const TGifStructure> structure;
  if (sameFile && cache->structure) {
    structure = cache->structure;
  } else {
    auto parsed = std::make_shared<TGifStructure>();
    const TSWGlobalSettings& settings = SWGlobalSettings();
    if (!ParseStructure(bytes, settings.MaxFrames(), settings.MaxMetadataBytes(), *parsed,
                        Progress)) {
      return 0;
    }
    structure = std::move(parsed);
  }
  const TGifStructure& gif = *structure;
  const int N = static_cast<int>(gif.frames.size());
  params.SetImageCount(N);

  int result = 0;
  if (params.GIF_RAWLoad || N == 1 || T < 0 || T >= N) {
    result = ReadRaw(bytes, gif, target, Progress, params);
  } else {
    TComposition state;
    int first = 0;
    if (sameFile && (cache->index == T || cache->index == T - 1) && cache->state.canvas) {
      state = std::move(cache->state);
      first = cache->index + 1;
    }
    IO.FrameCache().reset();

    // Beyond the first frame the progress is reported per frame, not per frame's rows.
    TProgressRec silent;
    silent.Aborting = Progress.Aborting;
    silent.Error = Progress.Error;
    TProgressRec& frameProgress = T == 0 ? Progress : silent;
    std::unique_ptr<TSWMask> unused;
    TSWBitmap none;
    if (first > T) {
      // The cached canvas is this very frame: only its parameters are read.
      ReadSelected(bytes, gif, T, none, false, unused, true, frameProgress, params);
      params.GIF_Action = ioGIF_DrawBackground;
      params.GIF_XPos = 0;
      params.GIF_YPos = 0;
    }
    FillFileParams(gif, params);
    bool ok = true;
    for (int a = first; a <= T; ++a) {
      params.SetImageIndex(a);
      ok = ComposeFrame(bytes, gif, a, state, frameProgress, params);
      if (!ok || IsAborting(Progress)) break;
      if (T > 0) ProgressStep(Progress, static_cast<int>(std::trunc(a * 100.0 / N)));
    }
    params.SetImageIndex(T);
    if (ok && state.canvas && (!IsAborting(Progress) || Truncated(Progress))) {
      FinishTarget(target, *state.canvas, state.format);
      // The parameters describe the picture composed, which may hold colours of several tables.
      params.SetWidth(target.Width());
      params.SetHeight(target.Height());
      if (target.PixelFormat() == sw24RGB) {
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
      }
      result = N;
    }
    if (caching && result > 0 && !IsAborting(Progress)) {
      auto fresh = std::make_unique<TGIFFrameCache>();
      fresh->fileName = params.Filename;
      fresh->fileSize = bytes.Size();
      fresh->native = params.NativePixelFormat;
      fresh->structure = structure;
      fresh->index = T;
      fresh->state = std::move(state);
      IO.FrameCache() = std::move(fresh);
    }
  }
  const TRGB background =
      params.GIF_FlagTranspColor ? params.GIF_TranspColor : params.GIF_Background;
  IO.SetBackground(TRGB2TColor(background));
  Stream.SetPosition(bytes.Start() + gif.end);
  if (result > 0 && !IsAborting(Progress)) ProgressStep(Progress, 100);
  return result;
}

}  // namespace sw
