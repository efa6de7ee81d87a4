# The thumbnail view's background loading of a folder of photos, beside a plain pool of threads
# decoding the same files.
add_executable(loader_bench ${CMAKE_CURRENT_LIST_DIR}/loader_bench.cpp)
target_link_libraries(loader_bench PRIVATE sw_imagelist sw_codecs)
