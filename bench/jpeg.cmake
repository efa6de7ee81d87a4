# JPEG decoding through the codec, beside djpeg and a plain libjpeg loop on the same files.
add_executable(jpeg_bench ${CMAKE_CURRENT_LIST_DIR}/jpeg_bench.cpp)
target_link_libraries(jpeg_bench PRIVATE sw_codec_jpeg)
