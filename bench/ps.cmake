# PostScript writer: 12-megapixel pages timed beside GraphicsMagick and netpbm, and the peak
# memory of large pages.
add_executable(ps_bench ${CMAKE_CURRENT_SOURCE_DIR}/ps_bench.cpp)
target_link_libraries(ps_bench PRIVATE sw_codecs)
