#pragma once
// The EXIF and GPS fields of TIOParams. Orientation and resolution are not here: they are linked
// to other fields and live in TIOParams itself, and so does the embedded thumbnail.
//
// After a reset every field is empty or zero, except the integer fields of enumerated EXIF tags,
// which are -1 ("tag not present") so that a writer can tell a missing tag from the value 0.

#include <array>
#include <string>

#include "bitmap/io_metadata.h"

namespace sw {

struct TIOEXIFGroup {
  bool EXIF_HasEXIFData = false;

  // Main directory (TIFF tags).
  std::string EXIF_ImageDescription;
  std::string EXIF_Make;
  std::string EXIF_Model;
  int EXIF_ResolutionUnit = -1;  // 2 inches, 3 centimetres
  std::string EXIF_Software;
  std::string EXIF_DateTime;
  std::string EXIF_Artist;
  std::array<double, 2> EXIF_WhitePoint{};
  std::array<double, 6> EXIF_PrimaryChromaticities{};
  std::array<double, 3> EXIF_YCbCrCoefficients{};
  int EXIF_YCbCrPositioning = -1;
  std::array<double, 6> EXIF_ReferenceBlackWhite{};
  std::string EXIF_Copyright;
  int EXIF_XPRating = 0;
  std::string EXIF_XPTitle;
  std::string EXIF_XPComment;
  std::string EXIF_XPAuthor;
  std::string EXIF_XPKeywords;
  std::string EXIF_XPSubject;

  // EXIF directory.
  double EXIF_ExposureTime = 0;
  double EXIF_FNumber = 0;
  int EXIF_ExposureProgram = -1;
  std::array<int, 2> EXIF_ISOSpeedRatings{};
  std::string EXIF_ExifVersion;
  std::string EXIF_DateTimeOriginal;
  std::string EXIF_DateTimeDigitized;
  double EXIF_CompressedBitsPerPixel = 0;
  double EXIF_ShutterSpeedValue = 0;
  double EXIF_ApertureValue = 0;
  double EXIF_BrightnessValue = 0;
  double EXIF_ExposureBiasValue = 0;
  double EXIF_MaxApertureValue = 0;
  double EXIF_SubjectDistance = 0;
  int EXIF_MeteringMode = -1;
  int EXIF_LightSource = -1;
  int EXIF_Flash = -1;
  double EXIF_FocalLength = 0;
  std::string EXIF_SubsecTime;
  std::string EXIF_SubsecTimeOriginal;
  std::string EXIF_SubsecTimeDigitized;
  std::string EXIF_FlashPixVersion;
  int EXIF_ColorSpace = -1;
  int EXIF_ExifImageWidth = 0;
  int EXIF_ExifImageHeight = 0;
  std::string EXIF_RelatedSoundFile;
  double EXIF_FocalPlaneXResolution = 0;
  double EXIF_FocalPlaneYResolution = 0;
  int EXIF_FocalPlaneResolutionUnit = -1;
  double EXIF_ExposureIndex = 0;
  int EXIF_SensingMethod = -1;
  int EXIF_FileSource = -1;
  int EXIF_SceneType = -1;
  std::string EXIF_UserComment;
  TIOByteBlock EXIF_MakerNote;  // raw maker-note bytes, kept as the file had them
  int EXIF_CustomRendered = -1;
  int EXIF_ExposureMode = -1;
  int EXIF_WhiteBalance = -1;
  double EXIF_DigitalZoomRatio = 0;
  int EXIF_FocalLengthIn35mmFilm = -1;
  int EXIF_SceneCaptureType = -1;
  int EXIF_GainControl = -1;
  int EXIF_Contrast = -1;
  int EXIF_Saturation = -1;
  int EXIF_Sharpness = -1;
  int EXIF_SubjectDistanceRange = -1;
  std::string EXIF_ImageUniqueID;
  std::string EXIF_CameraOwnerName;
  std::string EXIF_BodySerialNumber;
  std::array<double, 4> EXIF_LensSpecification{};
  std::string EXIF_LensMake;
  std::string EXIF_LensModel;
  std::string EXIF_LensSerialNumber;
  double EXIF_Gamma = 0;

  // Interoperability directory.
  std::string EXIF_InteropIndex;
  std::string EXIF_InteropVersion;

  // GPS directory. Angles are kept as the file stores them: degrees, minutes, seconds and a
  // reference letter ("N"/"S", "E"/"W").
  std::string EXIF_GPSVersionID;
  std::string EXIF_GPSLatitudeRef;
  double EXIF_GPSLatitudeDegrees = 0;
  double EXIF_GPSLatitudeMinutes = 0;
  double EXIF_GPSLatitudeSeconds = 0;
  std::string EXIF_GPSLongitudeRef;
  double EXIF_GPSLongitudeDegrees = 0;
  double EXIF_GPSLongitudeMinutes = 0;
  double EXIF_GPSLongitudeSeconds = 0;
  int EXIF_GPSAltitudeRef = -1;  // 0 above, 1 below sea level
  double EXIF_GPSAltitude = 0;
  double EXIF_GPSTimeStampHour = 0;
  double EXIF_GPSTimeStampMinute = 0;
  double EXIF_GPSTimeStampSecond = 0;
  std::string EXIF_GPSSatellites;
  std::string EXIF_GPSStatus;
  std::string EXIF_GPSMeasureMode;
  double EXIF_GPSDOP = 0;
  std::string EXIF_GPSSpeedRef;
  double EXIF_GPSSpeed = 0;
  std::string EXIF_GPSTrackRef;
  double EXIF_GPSTrack = 0;
  std::string EXIF_GPSImgDirectionRef;
  double EXIF_GPSImgDirection = 0;
  std::string EXIF_GPSMapDatum;
  std::string EXIF_GPSDestLatitudeRef;
  double EXIF_GPSDestLatitudeDegrees = 0;
  double EXIF_GPSDestLatitudeMinutes = 0;
  double EXIF_GPSDestLatitudeSeconds = 0;
  std::string EXIF_GPSDestLongitudeRef;
  double EXIF_GPSDestLongitudeDegrees = 0;
  double EXIF_GPSDestLongitudeMinutes = 0;
  double EXIF_GPSDestLongitudeSeconds = 0;
  std::string EXIF_GPSDestBearingRef;
  double EXIF_GPSDestBearing = 0;
  std::string EXIF_GPSDestDistanceRef;
  double EXIF_GPSDestDistance = 0;
  std::string EXIF_GPSProcessingMethod;
  std::string EXIF_GPSAreaInformation;
  std::string EXIF_GPSDateStamp;
  int EXIF_GPSDifferential = -1;

  // Signed decimal degrees (south and west negative), computed from the fields above; setting
  // one splits the value into them and sets the reference letter.
  double EXIF_GPSLatitude() const;
  void SetEXIF_GPSLatitude(double degrees);
  double EXIF_GPSLongitude() const;
  void SetEXIF_GPSLongitude(double degrees);

  friend bool operator==(const TIOEXIFGroup&, const TIOEXIFGroup&) = default;
};

}  // namespace sw
