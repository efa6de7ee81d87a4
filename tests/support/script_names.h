#pragma once
// Picture names in the scripts people name their pictures in, each with a part of the file name
// of the face that should draw its script.

#include <string>
#include <vector>

namespace sw::test {

struct ScriptName {
  const char* Script;
  std::string Name;
  const char* Face;
  const char* Sample;  // a picture of samples/ to show under that name
};

inline const std::vector<ScriptName>& ScriptNames() {
  static const std::vector<ScriptName> names = {
      {"Japanese", "東京の夏祭り_花火.jpg", "NotoSansCJK", "aurora.jpg"},
      {"Chinese", "北京故宫博物院.png", "NotoSansCJK", "balloons.png"},
      {"Korean", "서울의 밤거리.jpg", "NotoSansCJK", "city_skyline.jpg"},
      {"Arabic", "صورة العائلة.jpg", "NotoSansArabic", "forest.jpg"},
      {"Hebrew", "ירושלים בלילה.jpg", "NotoSansHebrew", "lighthouse.jpg"},
      {"Devanagari", "दिल्ली का किला.jpg", "NotoSansDevanagari", "mountains.jpg"},
      {"emoji", "beach 🏖️ 👨‍👩‍👧‍👦 🇯🇵 👍🏽.jpg", "NotoColorEmoji",
       "sunrise.jpg"},
      {"long Japanese", "東京スカイツリーから見た夏の夜景と隅田川の花火大会.jpg", "NotoSansCJK",
       "night_sky.jpg"},
      {"mixed", "IMG_2041 家族旅行 🇯🇵 café कि بَيت 👍🏽 and a long tail.jpg",
       "NotoSansCJK", "ocean_waves.jpg"},
  };
  return names;
}

// The name's stem with the extension of its sample picture.
inline std::string SampleFileName(const ScriptName& n) {
  const std::string sample = n.Sample;
  return n.Name.substr(0, n.Name.rfind('.')) + sample.substr(sample.rfind('.'));
}

}  // namespace sw::test
