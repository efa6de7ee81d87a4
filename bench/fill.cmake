# The folder fill over 10,000 files, beside a plain listing of the same folder.
add_executable(fill_bench ${CMAKE_CURRENT_LIST_DIR}/fill_bench.cpp)
target_link_libraries(fill_bench PRIVATE sw_imagelist sw_codecs)
