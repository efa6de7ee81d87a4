# HEIC, AVIF, WebP and JPEG 2000 decoding through TImageIO, beside each library's own API
# decoding the same files into memory; reduced decoding beside full decoding.
if(TARGET sw_codec_webp AND TARGET sw_codec_heif AND TARGET sw_codec_jp2)
  add_executable(field_bench ${CMAKE_CURRENT_LIST_DIR}/field_bench.cpp)
  target_link_libraries(field_bench PRIVATE sw_codecs)
endif()
