# TIFF row conversion: decoded rows of a 12-megapixel page into bitmap rows, per layout.
add_executable(tiff_samples_bench ${CMAKE_CURRENT_SOURCE_DIR}/tiff_samples_bench.cpp)
target_link_libraries(tiff_samples_bench PRIVATE sw_codec_tiff)
